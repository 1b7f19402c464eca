// The configuration record as the terminal answers "M": any data in a sound
// frame goes to clsConfig::Refresh. What it decodes is written back with
// Commit and read again, which must give the same configuration.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/clsConfig.h"
#include "link/Frame.h"
#include "support/FuzzCheck.h"
#include "support/MemoryLine.h"

using namespace kelo;
using kelo::fuzz::ExpectRaised;
using kelo::fuzz::Rig;

namespace {

struct Decoded {
    int16_t ID, BaudRate, MagneticCardType, IDAddress, IDLength, DoorOpen;
    ParityType Parity;
    PWDType PWDCheck;
    bool Yearkeep, MagneticInput, DisplayID, StoreIDinASCII;
    bool operator==(const Decoded&) const = default;
};

Decoded Take(const clsConfig& c) {
    return {c.ID(),       c.BaudRate(),      c.MagneticCardType(), c.IDAddress(),
            c.IDLength(), c.DoorOpen(),      c.Parity(),           c.PWDCheck(),
            c.Yearkeep(), c.MagneticInput(), c.DisplayID(),        c.StoreIDinASCII()};
}

// Refresh on a fresh control whose terminal answers `record`. False when it
// raised (with one of the errors a malformed record may give).
bool Refresh(Rig& rig, const std::string& record, bool& returned) {
    rig.line->Answer(Rig::Command('M'), EncodeFrame(record).empty() ? std::string("\x02\x03\x01")
                                                                    : EncodeFrame(record));
    rig.control->SetErrorCode(99);
    try {
        returned = rig.control->Config()->Refresh();
    } catch (const KeloError& e) {
        // Too short to decode (5), or a baud code whose speed does not fit (6).
        ExpectRaised(e, {err::InvalidArgument, err::Overflow});
        FUZZ_CHECK(e.Number() == err::InvalidArgument ? record.size() < 12
                                                      : record.size() >= 12 && record[3] == '9');
        return false;
    }
    FUZZ_CHECK(record.size() >= 12 && record[3] != '9');
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string record(reinterpret_cast<const char*>(data), size);

    Rig rig;
    bool returned = false;
    if (!Refresh(rig, record, returned)) return 0;
    // The query was acknowledged, and nothing else was sent.
    FUZZ_CHECK(rig.line->Written() == Rig::Command('M') + "\x06");

    auto config = rig.control->Config();
    FUZZ_CHECK(config->OrgData() == record);
    FUZZ_CHECK(rig.control->IDLen() == config->IDLength());
    const bool linkMatches = config->BaudRate() == rig.control->BaudRate() &&
                             config->Parity() == rig.control->ParityMode();
    FUZZ_CHECK(returned == linkMatches);
    FUZZ_CHECK(rig.control->ErrorCode() == (returned ? 0 : record.size() != 12 ? 1 : 99));
    const Decoded first = Take(*config);

    // Write it back: the terminal gives the go-ahead and accepts the frame.
    Rig writer;
    Refresh(writer, record, returned);
    writer.line->Answer(Rig::Command('P'), "\x06");
    writer.line->Answer({}, "\x06");
    const size_t before = writer.line->Writes().size();
    try {
        writer.control->Config()->Commit();
    } catch (const KeloError& e) {
        // A field that cannot be written as a character (5), or a terminal
        // number the control cannot take once the terminal has accepted (1001).
        ExpectRaised(e, {err::InvalidArgument, err::MistakeValue});
    }
    const auto& writes = writer.line->Writes();
    if (writes.size() < before + 2) return 0;  // nothing could be written
    FUZZ_CHECK(writes[before] == Rig::Command('P'));
    const CommandResult frame = DecodeFrame(writes[before + 1]);
    FUZZ_CHECK(frame.Success && frame.Answer.size() == 12);

    // Reading back what was written gives the same configuration.
    Rig reader;
    FUZZ_CHECK(Refresh(reader, frame.Answer, returned));
    FUZZ_CHECK(Take(*reader.control->Config()) == first);
    return 0;
}
