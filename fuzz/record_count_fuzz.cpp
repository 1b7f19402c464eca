// The record count as the terminal answers "A": four digits counted from
// "0" ("0" to "9", then ":" to "?" for 10 to 15), most significant first,
// summed in 16 bits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "records/ColRecord.h"
#include "support/FuzzCheck.h"
#include "support/TableAnswer.h"

using namespace kelo;
using namespace kelo::fuzz;

namespace {

bool Fits(int64_t v) {
    return v >= INT16_MIN && v <= INT16_MAX;
}

// The count, or nothing when a step of the sum leaves 16 bits.
std::optional<int16_t> Count(const std::string& a) {
    int64_t sum = 0;
    const int64_t weights[] = {4096, 256, 16, 1};
    for (int i = 0; i < 4; ++i) {
        const int64_t term = (static_cast<unsigned char>(a[i]) - 48) * weights[i];
        if (!Fits(term) || !Fits(sum + term)) return std::nullopt;
        sum += term;
    }
    return static_cast<int16_t>(sum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    Rig rig;
    rig.line->Answer(Rig::Command('A'), SoundFrame(answer));
    rig.control->SetErrorCode(99);
    auto records = rig.control->Record();

    const std::optional<int16_t> want =
        answer.size() >= 4 ? Count(answer) : std::optional<int16_t>();
    try {
        FUZZ_CHECK(records->GetDevRecordesNumber());
        FUZZ_CHECK(want && records->RecordsNum() == *want);
    } catch (const KeloError& e) {
        ExpectRaised(e, {err::InvalidArgument, err::Overflow});
        FUZZ_CHECK(e.Number() == (answer.size() < 4 ? err::InvalidArgument : err::Overflow));
        FUZZ_CHECK(!want && records->RecordsNum() == 0);
    }
    FUZZ_CHECK(rig.line->Written() == QueryWithAcks('A', false));
    FUZZ_CHECK(rig.control->ErrorCode() == 99);
    FUZZ_CHECK(!records->EOD() && records->Count() == 0);
    return 0;
}
