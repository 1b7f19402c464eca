// The shift table as the terminal answers "J": 9-character slots, each a
// shift time, the automatic-lock flag, the lock key, the delay and one spare
// character.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/FuzzCheck.h"
#include "support/TableAnswer.h"
#include "tables/ShiftTable.h"

using namespace kelo;
using namespace kelo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    Rig rig;
    rig.line->Answer(Rig::Command('J'), SoundFrame(answer));
    rig.control->SetErrorCode(99);
    auto table = rig.control->Shift();

    bool returned = false;
    try {
        returned = table->Refresh();
    } catch (const KeloError& e) {
        // A 21st entry (1002) or a repeated shift time (457).
        ExpectRaised(e, {err::TooManyItems, err::DuplicateKey});
        FUZZ_CHECK(rig.line->Written() == QueryWithAcks('J', false));
        FUZZ_CHECK(table->OrgData() == answer);
        FUZZ_CHECK(table->Count() <= ShiftTable::kCapacity);
        return 0;
    }
    FUZZ_CHECK(returned);
    FUZZ_CHECK(rig.line->Written() == QueryWithAcks('J', true));
    FUZZ_CHECK(rig.control->ErrorCode() == 99);  // a read shift table leaves it alone
    FUZZ_CHECK(table->OrgData() == answer);

    // Every slot is one entry, in order.
    FUZZ_CHECK(static_cast<size_t>(table->Count()) == answer.size() / 9);
    size_t at = 0;
    for (const auto& item : table->NewEnum()) {
        FUZZ_CHECK(item->ShiftTime() == answer.substr(at, 2) + ":" + answer.substr(at + 2, 2));
        FUZZ_CHECK(item->AutoLock() == (answer[at + 4] == '1'));
        FUZZ_CHECK(item->LockKey() >= -9 && item->LockKey() <= 9);
        FUZZ_CHECK(item->Delay() >= -9 && item->Delay() <= 99);
        at += 9;
    }
    return 0;
}
