// The company and department codes as the terminal answers "C": 5-character
// slots, each a four-digit code and one spare character; the first slot is
// the company code.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/FuzzCheck.h"
#include "support/TableAnswer.h"
#include "tables/DepartTable.h"

using namespace kelo;
using namespace kelo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    Rig rig;
    rig.line->Answer(Rig::Command('C'), SoundFrame(answer));
    rig.control->SetErrorCode(99);
    auto table = rig.control->Depart();

    bool returned = false;
    try {
        returned = table->Refresh();
    } catch (const KeloError& e) {
        // A code outside 0-9999 (1001) or beyond 16 bits (6), a 17th
        // department (1002), a department code equal to the company code (457).
        ExpectRaised(e, {err::MistakeValue, err::Overflow, err::TooManyItems, err::DuplicateKey});
        FUZZ_CHECK(rig.line->Written() == QueryWithAcks('C', false));
        FUZZ_CHECK(rig.control->ErrorCode() == 99);
        FUZZ_CHECK(table->Count() <= 17);
        return 0;
    }
    FUZZ_CHECK(returned);
    FUZZ_CHECK(rig.line->Written() == QueryWithAcks('C', true));
    FUZZ_CHECK(rig.control->ErrorCode() == 0);

    // The company code first, then at most 16 departments, each code once.
    FUZZ_CHECK(table->Count() >= 1 && table->Count() <= 17);
    FUZZ_CHECK(table->Count() <= static_cast<int32_t>(answer.size() / 5) || table->Count() == 1);
    int position = 0;
    for (const auto& item : table->NewEnum()) {
        FUZZ_CHECK(item->Company() == (position++ == 0));
        FUZZ_CHECK(item->Code() >= 0 && item->Code() <= 9999);
        FUZZ_CHECK(table->Item(item->Key()) == item);
    }
    return 0;
}
