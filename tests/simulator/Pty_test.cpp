// The kelo-sim program on a pseudo-terminal, talked to through the library's
// POSIX serial port.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ServingProgram.h"
#include "link/Frame.h"
#include "link/KeloControl.h"
#include "link/PosixSerialPort.h"
#include "link/PropertyBag.h"
#include "simulator/TerminalData.h"

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;

// kelo-sim running as a child process; its first line is the device path.
class SimProcess : public test::ServingProgram {
  public:
    // Path() is the first line the child prints, the pseudo-terminal it serves; it is empty when
    // the program refused its arguments, which the fault and refusal tests rely on.
    explicit SimProcess(std::vector<std::string> args)
        : ServingProgram(KELO_SIM_PROGRAM, std::move(args), "", 5000) {}
    const std::string& Path() const { return FirstLine(); }
};

// The raw pointer is kept before ownership of the port moves into the control, so the device path
// can still be set on it afterwards; it stays valid only while the returned control owns the port.
// The empty bag gives the defaults named beside it.
std::shared_ptr<KeloControl> ControlOn(const std::string& device) {
    auto port = std::make_unique<PosixSerialPort>();
    PosixSerialPort* raw = port.get();
    auto control = KeloControl::Create(nullptr, std::move(port));
    MemoryPropertyBag bag;  // 9600 baud, odd parity, terminal 0
    control->ReadProperties(bag);
    raw->SetDevicePath(device);
    return control;
}

// 500 records in blocks of 25 must arrive as exactly 500 / 25 = 20 blocks; "I" asks for the first
// block and ">" for each next one until the answer reports the end of data.
TEST(PtyTest, DownloadOfFiveHundredGeneratedRecords) {
    SimProcess sim({"--records", "500", "--block-size", "25", "--seed", "3"});
    ASSERT_FALSE(sim.Path().empty());
    auto control = ControlOn(sim.Path());

    CommandResult count = control->SendCommand("A", "");
    ASSERT_TRUE(count.Success) << count.Code;
    EXPECT_EQ(count.Answer, EncodeCount(500));

    // The default configuration: ID length 10 as characters, with the year.
    const size_t recordLength = 10 + 13;
    CommandResult block = control->SendCommand("I", "");
    size_t records = 0, blocks = 0;
    std::string last;
    while (block.Success && !block.EndOfData) {
        ASSERT_EQ(block.Answer.size() % recordLength, 0u);
        records += block.Answer.size() / recordLength;
        last = block.Answer;
        ++blocks;
        block = control->SendCommand(">", "");
    }
    // The loop also stops on a failed command, so success is checked here to tell a failure apart
    // from the end of data.
    ASSERT_TRUE(block.Success) << block.Code;
    EXPECT_EQ(records, 500u);
    EXPECT_EQ(blocks, 20u);
    // A plausible clocking: a digit key 0-3 and a year of this century.
    const std::string rec = last.substr(last.size() - recordLength);
    EXPECT_NE(std::string("0123").find(rec[10]), std::string::npos) << rec;
    EXPECT_EQ(rec[11], '1') << rec;
    // Every record ends with kSlotEnd, which is also why the length count includes it.
    EXPECT_EQ(rec.back(), kSlotEnd);
    EXPECT_EQ(sim.Stop(), 0);
}

// The port is set to the program's 4800 baud so that only the parity differs; mark parity gets no
// answer and the command times out.
TEST(PtyTest, ParityThatCanBeSeenMustMatch) {
    SimProcess sim({"--parity", "even", "--baud", "4800"});
    auto control = ControlOn(sim.Path());
    control->SetBaudRate(4800);
    control->SetParityMode(ParityType::Mark);
    EXPECT_EQ(control->SendCommand("M", "").Code, code::TimedOut);
    // None and even look alike on a pseudo-terminal.
    control->SetParityMode(ParityType::None);
    EXPECT_TRUE(control->SendCommand("M", "").Success);
    control->SetParityMode(ParityType::Even);
    EXPECT_TRUE(control->SendCommand("M", "").Success);
}

TEST(PtyTest, StateIsSavedAfterEveryChangeAndTheLinkRemoved) {
    // The process id in the folder name keeps concurrent test runs apart.
    const fs::path dir = fs::temp_directory_path() / ("kelo-sim-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path state = dir / "terminal.json", link = dir / "COM3";
    {
        SimProcess sim({"--state", state.string(), "--link", link.string(), "--id", "4"});
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), sim.Path());
        auto control = ControlOn(link.string());
        // The program runs as terminal 4, so the control must address 4 or nothing answers.
        control->SetID(4);
        ASSERT_TRUE(control->SendCommand("U", "08300030").Success);
        ASSERT_TRUE(control->SendCommand("|", "12000130").Success);
        // Its result is not checked; only the later round trip and the saved file are.
        control->SendCommand("<", "");
        // Saved before anyone stops the program.
        ASSERT_TRUE(control->SendCommand("M", "").Success);
        std::ifstream in(state);
        std::stringstream text;
        text << in.rdbuf();
        // The value sent with "|" must already be in the file while the program still runs.
        EXPECT_NE(text.str().find("\"12000130\""), std::string::npos) << text.str();
        EXPECT_EQ(sim.Stop(), 0);
    }
    // symlink_status looks at the link itself, so even a link left dangling after the program ends
    // would count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    {
        // No --id is given this time: the terminal number comes from the state file, so addressing
        // 4 still reaches it.
        SimProcess sim({"--state", state.string()});
        auto control = ControlOn(sim.Path());
        control->SetID(4);
        // Both values set in the first run come back in the order they were sent, each followed by
        // a comma.
        EXPECT_EQ(control->SendCommand("B", "").Answer, "08300030,12000130,");
    }
    fs::remove_all(dir);
}

TEST(PtyTest, FaultsOnTheProgramsLine) {
    // The bcc fault on the first answer makes the first "M" fail as a bad frame; the split fault
    // on the second sends that answer in 3 pieces 300 ms apart, which the control still puts
    // together.
    SimProcess sim({"--fault", "bcc:at=1", "--fault", "split:at=2,ms=300,pieces=3"});
    auto control = ControlOn(sim.Path());
    EXPECT_EQ(control->SendCommand("M", "").Code, code::BadFrame);
    EXPECT_TRUE(control->SendCommand("M", "").Success);  // in pieces, within the time-out
    // A parity fault cannot be produced on a pseudo-terminal, so the program refuses it and prints
    // no path.
    SimProcess refused({"--fault", "parity"});
    EXPECT_TRUE(refused.Path().empty());  // cannot be made on a pseudo-terminal
}

}  // namespace
}  // namespace kelo::sim
