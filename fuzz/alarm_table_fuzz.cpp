// The alarm table as the terminal answers "B": 9-character slots, each an
// alarm time, its delay and one spare character.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "common/Conversions.h"
#include "support/FuzzCheck.h"
#include "support/TableAnswer.h"
#include "tables/AlarmTable.h"

using namespace kelo;
using namespace kelo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    Rig rig;
    rig.line->Answer(Rig::Command('B'), SoundFrame(answer));
    rig.control->SetErrorCode(99);
    auto table = rig.control->Alarm();

    bool returned = false;
    try {
        returned = table->Refresh();
    } catch (const KeloError& e) {
        // A slot whose time is not one (1003), or a 29th alarm (1002).
        ExpectRaised(e, {err::DataFormat, err::TooManyItems});
        FUZZ_CHECK(rig.line->Written() == QueryWithAcks('B', false));
        FUZZ_CHECK(rig.control->ErrorCode() == 99);
        FUZZ_CHECK(table->Count() <= AlarmTable::kCapacity);
        return 0;
    }
    FUZZ_CHECK(returned);
    FUZZ_CHECK(rig.line->Written() == QueryWithAcks('B', true));
    FUZZ_CHECK(rig.control->ErrorCode() == 0);

    // One alarm per distinct time, in the order of the slots.
    std::set<std::string> times;
    for (size_t at = 0; at + 9 <= answer.size(); at += 9)
        times.insert(answer.substr(at, 2) + ":" + answer.substr(at + 2, 2));
    FUZZ_CHECK(static_cast<size_t>(table->Count()) == times.size());
    FUZZ_CHECK(table->Count() <= AlarmTable::kCapacity);
    for (const auto& item : table->NewEnum()) {
        const std::string t = item->AlarmTime();
        FUZZ_CHECK(t.size() == 5 && t[2] == ':' && times.count(t) == 1);
        FUZZ_CHECK(Val(t.substr(0, 2)) >= 0 && Val(t.substr(0, 2)) <= 23);
        FUZZ_CHECK(Val(t.substr(3, 2)) >= 0 && Val(t.substr(3, 2)) <= 59);
        FUZZ_CHECK(item->Delay() >= 1 && item->Delay() <= 3599);
        FUZZ_CHECK(table->Item(t) == item);
    }
    return 0;
}
