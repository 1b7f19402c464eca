// A whole download through the control, formatted records or unformatted
// blocks: the configuration the terminal reports, its first block, then a
// run of block requests (next or again), each answered with a block, EOT
// alone, silence, a frame with a bad block check or two frames back to back.
// The rules the result must follow:
// - a records block that is no whole number of records is a bad frame;
// - after a wait that gave up, a late answer may still come: the next two
//   block requests take no answer that is two sound frames back to back (a
//   late answer glued to its repeat), a bad frame too, and a bad or refused
//   answer among them starts the two again;
// - a failed request leaves the collection (Data) empty and EOD as it was.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/clsConfig.h"
#include "link/Frame.h"
#include "records/ColRecord.h"
#include "records/RecordBlock.h"
#include "records/UfmtData.h"
#include "support/FuzzCheck.h"
#include "support/JoinedFrames.h"
#include "support/TableAnswer.h"

using namespace kelo;
using namespace kelo::fuzz;

namespace {

enum class Reply { Block, EndOfData, Silence, BadCheck, Joined };

struct Download {
    Rig rig;
    bool formatted = true;
    // The records' layout, as the configuration gave it; a negative ID field
    // describes no record, and any record in a block then raises 5.
    int16_t width = 0;
    size_t recordLength = 0;
    // Block requests still to be answered with care: after a failure a late
    // answer may come glued to the next.
    int wary = 0;

    // Whether a block's data is one the download takes: formatted blocks
    // hold whole records (unless no record fits the layout at all).
    bool Whole(const std::string& block) const {
        return !formatted || block.empty() || width < 0 || block.size() % recordLength == 0;
    }

    // Checks the collection (or Data) after a block was taken.
    void CheckBlock(const std::string& block) {
        if (!formatted) {
            FUZZ_CHECK(rig.control->UfmtData()->Data() == block);
            return;
        }
        auto records = rig.control->Record();
        FUZZ_CHECK(static_cast<size_t>(records->Count()) == block.size() / recordLength);
        for (int32_t i = 1; i <= records->Count(); ++i)
            FUZZ_CHECK(records->Item(std::string("Record ") + std::to_string(i)) ==
                       records->Item(i));
    }
    void CheckEmpty() {
        if (formatted)
            FUZZ_CHECK(rig.control->Record()->Count() == 0);
        else
            FUZZ_CHECK(rig.control->UfmtData()->Data().empty());
    }
    bool EOD() { return formatted ? rig.control->Record()->EOD() : rig.control->UfmtData()->EOD(); }
};

std::string Answer(Reply kind, const std::string& block) {
    switch (kind) {
        case Reply::Block:
            return SoundFrame(block);
        case Reply::EndOfData:
            return "\x04";
        case Reply::Silence:
            return "";
        case Reply::BadCheck: {
            std::string frame = SoundFrame(block);
            frame.back() = static_cast<char>(frame.back() ^ 0x40);
            return frame;
        }
        case Reply::Joined:
            return SoundFrame(block) + SoundFrame(block);
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    Download d;
    d.formatted = (in.Byte() & 1) == 0;
    auto& rig = d.rig;

    if (d.formatted) {
        // A configuration whose line settings match the link (9600 baud, odd
        // parity), so the download goes ahead; the rest is as the input says.
        std::string config = in.Bytes(12);
        config.resize(12, '0');
        config[2] = '3';
        config[3] = '7';
        rig.line->Answer(Rig::Command('M'), EncodeFrame(config));
        try {
            FUZZ_CHECK(rig.control->Config()->Refresh());
        } catch (const KeloError& e) {
            Fail("the configuration was not taken", __FILE__, __LINE__, e.what());
        }
        auto cfg = rig.control->Config();
        d.width = IdFieldWidth(rig.control->IDLen(), cfg->StoreIDinASCII());
        d.recordLength =
            static_cast<size_t>(std::max(d.width, int16_t{0})) + (cfg->Yearkeep() ? 13 : 9);
        rig.line->Answer(Rig::Command('M'), EncodeFrame(config));
    }

    const std::string first = in.Bytes(in.Byte());
    rig.line->Answer(Rig::Command(d.formatted ? 'I' : 'L'), SoundFrame(first));
    bool read = false;
    try {
        read = d.formatted ? rig.control->Record()->Read() : rig.control->UfmtData()->Read();
    } catch (const KeloError& e) {
        ExpectRaised(e, {err::InvalidArgument});
        FUZZ_CHECK(d.width < 0 && !first.empty());
        return 0;
    }
    FUZZ_CHECK(read == d.Whole(first));
    FUZZ_CHECK(!d.EOD());
    if (read) {
        d.CheckBlock(first);
    } else {
        FUZZ_CHECK(rig.control->ErrorCode() == code::BadFrame);
        d.CheckEmpty();
        d.wary = 2;
    }

    while (!in.Empty()) {
        const uint8_t op = in.Byte();
        const bool next = (op & 1) == 0;
        const Reply kind = static_cast<Reply>(((op >> 1) & 7) % 5);
        const std::string block =
            kind == Reply::Block || kind == Reply::BadCheck || kind == Reply::Joined
                ? in.Bytes(in.Byte())
                : std::string();
        const bool eodBefore = d.EOD();
        rig.control->SetErrorCode(99);
        const std::string answer = Answer(kind, block);
        const bool sound = kind == Reply::Block || kind == Reply::Joined;
        const std::string data = sound ? DecodeFrame(answer).Answer : std::string();
        const bool refused = sound && ((d.wary > 0 && TwoSoundFrames(answer)) || !d.Whole(data));
        rig.line->Answer(std::string(1, next ? '\x06' : '\x15'),
                         answer.empty() ? std::vector<MemoryLine::Piece>{}
                                        : std::vector<MemoryLine::Piece>{{1, answer, false}});
        bool returned = false;
        try {
            if (d.formatted)
                returned =
                    next ? rig.control->Record()->ReadNext() : rig.control->Record()->RetryRead();
            else
                returned = next ? rig.control->UfmtData()->ReadNext()
                                : rig.control->UfmtData()->RetryRead();
        } catch (const KeloError& e) {
            ExpectRaised(e, {err::InvalidArgument});
            FUZZ_CHECK(sound && !refused && d.width < 0 && !data.empty());
            return 0;
        }
        FUZZ_CHECK(!rig.line->PortOpen());
        switch (kind) {
            case Reply::Block:
            case Reply::Joined:
                if (refused) {
                    FUZZ_CHECK(!returned && d.EOD() == eodBefore);
                    FUZZ_CHECK(rig.control->ErrorCode() == code::BadFrame);
                    d.CheckEmpty();
                    break;
                }
                // A block clears EOD for records; unformatted data keeps it
                // until the next Read.
                FUZZ_CHECK(returned && d.EOD() == (d.formatted ? false : eodBefore));
                FUZZ_CHECK(rig.control->ErrorCode() == 99);
                d.CheckBlock(data);
                break;
            case Reply::EndOfData:
                FUZZ_CHECK(returned && d.EOD());
                d.CheckEmpty();
                // Formatted: the end of data is a success. Unformatted: the
                // terminal is reset then, and that reset is not answered here.
                FUZZ_CHECK(rig.control->ErrorCode() == (d.formatted ? 0 : code::TimedOut));
                if (!d.formatted) FUZZ_CHECK(rig.line->Writes().back() == Rig::Command('R'));
                break;
            case Reply::Silence:
            case Reply::BadCheck:
                FUZZ_CHECK(!returned && d.EOD() == eodBefore);
                FUZZ_CHECK(rig.control->ErrorCode() ==
                           (kind == Reply::Silence ? code::TimedOut : code::BadFrame));
                d.CheckEmpty();
                break;
        }
        // A time-out or a refusal calls for care; a bad frame only while a
        // late answer may come.
        const bool failed =
            refused || kind == Reply::Silence || (kind == Reply::BadCheck && d.wary > 0);
        d.wary = failed ? 2 : std::max(d.wary - 1, 0);
    }
    return 0;
}
