#pragma once
// A linked control on a scripted line, with script steps for the table
// transfers that also remember every byte the computer must write, so a test
// can tell that nothing more and nothing less went out.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlOnScript.h"
#include "ErrorChecks.h"
#include "common/KeloError.h"
#include "link/Frame.h"

namespace kelo::test {

// A frame as the terminal sends it: STX, data, ETX and the XOR of all of
// them. Unlike the computer's frames, an empty one still goes out.
inline std::string TerminalFrame(const std::string& data) {
    std::string frame = ctl::STX + data + ctl::ETX;
    char check = 0;
    for (char c : frame) check = static_cast<char>(check ^ c);
    return frame + check;
}

struct TableRig : ControlOnScript {
    // The terminal answers query `letter` with `data`; the exchange then
    // acknowledges it.
    TableRig& Query(char letter, const std::string& data) {
        Write({ctl::ENQ, '0', letter}).Reply(TerminalFrame(data), 5);
        Write(std::string(1, ctl::ACK));
        return *this;
    }
    // The terminal stays silent after query `letter`; the exchange times out
    // and acknowledges all the same.
    TableRig& SilentQuery(char letter) {
        Write({ctl::ENQ, '0', letter});
        Write(std::string(1, ctl::ACK));
        return *this;
    }
    // The table's own extra acknowledgement after a read.
    TableRig& Ack() {
        Write(std::string(1, ctl::ACK));
        return *this;
    }
    // Opens a table write with `letter` and its first block; the terminal
    // gives the go-ahead and then `verdict` on the block.
    TableRig& Open(char letter, const std::string& block, char verdict = ctl::ACK) {
        Write({ctl::ENQ, '0', letter}).Reply(std::string(1, ctl::ACK), 5);
        Write(EncodeFrame(block)).Reply(std::string(1, verdict), 5);
        return *this;
    }
    // A further block of the transfer and the terminal's verdict on it.
    TableRig& Block(const std::string& block, char verdict = ctl::ACK) {
        Write(EncodeFrame(block)).Reply(std::string(1, verdict), 5);
        return *this;
    }
    TableRig& End() {
        Write(std::string(1, ctl::EOT));
        return *this;
    }
    // A whole accepted transfer: `letter` with the first block, "|" with the
    // rest, then EOT.
    TableRig& Transfer(char letter, const std::vector<std::string>& blocks) {
        Open(letter, blocks.at(0));
        for (size_t i = 1; i < blocks.size(); ++i) Block(blocks[i]);
        return End();
    }

    // The computer wrote exactly what the script asked for.
    void ExpectWrittenAsScripted() const {
        EXPECT_EQ(Hex(line->Written()), Hex(expected));
        EXPECT_TRUE(line->Mismatches().empty());
        EXPECT_EQ(line->UnusedSteps(), 0u);
    }

    std::string expected;

  private:
    ScriptedLine& Write(const std::string& bytes) {
        expected += bytes;
        return line->Expect(bytes);
    }
};

}  // namespace kelo::test
