#pragma once
// A control on a scripted line for the download tests, and a small model of
// what a terminal holds: clockings, written out in the record layout its
// configuration asks for.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ErrorChecks.h"
#include "ScriptedLine.h"
#include "common/KeloError.h"
#include "link/Frame.h"
#include "link/KeloControl.h"
#include "records/ColRecord.h"
#include "records/UfmtData.h"

namespace kelo::test {

// The settings that decide the record layout.
struct TerminalLayout {
    int16_t idLen = 3;
    bool ascii = false;
    bool yearKeep = false;
};

// The configuration record of terminal 0 at 9600 baud, odd parity (what a
// freshly loaded control uses), with the given layout settings.
inline std::string ConfigRecord(const TerminalLayout& l) {
    std::string text = "30";  // terminal 0
    text += '3';              // odd parity
    text += '7';              // 9600 baud
    text += static_cast<char>('0' + (l.yearKeep ? 1 : 0));
    text += static_cast<char>('0' + (l.ascii ? 8 : 0));
    text += "01";  // card ID start
    text += static_cast<char>('0' + l.idLen / 16);
    text += static_cast<char>('0' + l.idLen % 16);
    text += "00";  // door open
    return text;
}

// A frame for `data`, the empty one included.
inline std::string Framed(const std::string& data) {
    std::string frame = std::string(1, ctl::STX) + data + ctl::ETX;
    char bcc = 0;
    for (char c : frame) bcc ^= c;
    return frame + bcc;
}

inline const std::string kAck(1, ctl::ACK);
inline const std::string kNak(1, ctl::NAK);
inline const std::string kEot(1, ctl::EOT);
inline std::string Command(char letter) {
    return {ctl::ENQ, '0', letter};
}

// One clocking as the terminal stores it.
struct Clocking {
    std::string id;  // idLen digits
    int key = 0;
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0;
};

inline std::string TwoDigits(int v) {
    return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

// The record the terminal writes for `c`.
inline std::string EncodeRecord(const Clocking& c, const TerminalLayout& l) {
    std::string r = c.id;
    if (!l.ascii && l.idLen % 2 == 1) r += 'F';  // packed IDs fill a whole byte
    r += static_cast<char>('0' + c.key);
    if (l.yearKeep) {
        r += c.year < 2000 ? '0' : '1';
        r += TwoDigits(c.year % 100) + TwoDigits(c.month);
    } else {
        r += static_cast<char>('0' + c.month);
    }
    r += TwoDigits(c.day) + TwoDigits(c.hour) + TwoDigits(c.minute);
    r += '*';
    return r;
}

// What the download must make of it.
inline RecordFields Expected(const Clocking& c, const TerminalLayout& l) {
    RecordFields f;
    f.ID = c.id;
    f.FunctionKey = static_cast<int16_t>(c.key);
    f.RecordDate = l.yearKeep
                       ? std::to_string(c.year) + "/" + TwoDigits(c.month) + "/" + TwoDigits(c.day)
                       : TwoDigits(c.month) + "/" + TwoDigits(c.day);
    f.RecordTime = TwoDigits(c.hour) + ":" + TwoDigits(c.minute);
    return f;
}

// `n` distinct clockings, in the order they happened.
inline std::vector<Clocking> MakeClockings(int n, int16_t idLen) {
    std::vector<Clocking> out;
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        Clocking c;
        std::string id = std::to_string(i);
        if (static_cast<int>(id.size()) < idLen)
            id.insert(0, static_cast<size_t>(idLen) - id.size(), '0');
        c.id = id.substr(id.size() - static_cast<size_t>(idLen));
        c.key = i % 8;
        c.year = 1995 + i / 2000;
        c.month = 1 + i / 31 % 12;
        c.day = 1 + i % 28;
        c.hour = i / 60 % 24;
        c.minute = i % 60;
        out.push_back(c);
    }
    return out;
}

// The clockings written out in blocks of `perBlock` records.
inline std::vector<std::string> MakeBlocks(const std::vector<Clocking>& all,
                                           const TerminalLayout& l, size_t perBlock) {
    std::vector<std::string> blocks;
    for (size_t i = 0; i < all.size(); i += perBlock) {
        std::string block;
        for (size_t j = i; j < all.size() && j < i + perBlock; ++j)
            block += EncodeRecord(all[j], l);
        blocks.push_back(block);
    }
    return blocks;
}

inline std::vector<RecordFields> FieldsOf(const ColRecord& records) {
    std::vector<RecordFields> out;
    for (const auto& item : records.NewEnum())
        out.push_back({item->ID(), item->FunctionKey(), item->RecordDate(), item->RecordTime()});
    return out;
}

// Reads every record the way a host does: Read, then ReadNext until EOD,
// copying each block out before the next call.
inline std::vector<RecordFields> DownloadAll(ColRecord& records) {
    std::vector<RecordFields> all;
    EXPECT_TRUE(records.Read());
    auto take = [&] {
        auto block = FieldsOf(records);
        all.insert(all.end(), block.begin(), block.end());
    };
    take();
    while (!records.EOD()) {
        if (!records.ReadNext()) {
            ADD_FAILURE() << "ReadNext failed";
            break;
        }
        take();
    }
    return all;
}

struct RecordsRig {
    RecordsRig() {
        auto owned = std::make_unique<ScriptedLine>();
        line = owned.get();
        control = KeloControl::Create(nullptr, std::move(owned));
        MemoryPropertyBag bag;  // loaded: 9600 baud, odd parity, terminal 0
        control->ReadProperties(bag);
        records = control->Record();
        ufmt = control->UfmtData();
    }

    // The configuration query at the start of a record download.
    void AnswerConfig(const TerminalLayout& l) {
        line->Expect(Command('M')).Reply(Framed(ConfigRecord(l)), 3).Expect(kAck);
    }
    // A whole record download as the terminal runs it.
    void ScriptDownload(const TerminalLayout& l, const std::vector<std::string>& blocks) {
        AnswerConfig(l);
        line->Expect(Command('I')).Reply(Framed(blocks.empty() ? "" : blocks[0]), 5);
        for (size_t i = 1; i < blocks.size(); ++i) line->Expect(kAck).Reply(Framed(blocks[i]), 5);
        line->Expect(kAck).Reply(kEot, 2);
    }
    // The reset command and its acknowledgement.
    void AnswerReset() { line->Expect(Command('R')).Reply(kAck, 2).Expect(kAck); }

    bool ScriptMet() const { return line->Mismatches().empty() && line->UnusedSteps() == 0; }
    int16_t ErrorCode() const { return control->ErrorCode(); }

    ScriptedLine* line;
    std::shared_ptr<KeloControl> control;
    std::shared_ptr<ColRecord> records;
    std::shared_ptr<UfmtData> ufmt;
};

}  // namespace kelo::test
