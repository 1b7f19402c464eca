// Several simulated terminals on one served line: each answers only when
// addressed, in process and from the kelo-sim program on a pseudo-terminal.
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
#include "simulator/ServedTerminal.h"
#include "simulator/Terminal.h"
#include "simulator/TerminalData.h"

namespace kelo::sim {
namespace {

namespace fs = std::filesystem;

// Every one of the `records` clockings is the same, so the terminal's count answer is simply
// EncodeCount(records).
std::shared_ptr<Terminal> TerminalWith(int id, size_t records) {
    TerminalConfig config;
    config.ID = id;
    auto t = std::make_shared<Terminal>(config);
    t->AddRecords(std::vector<Clocking>(records, Clocking{"1234", 0, 2026, 1, 5, 8, 30}));
    return t;
}

TEST(SharedLineTest, OnlyTheAddressedTerminalAnswers) {
    // Terminals 0 and 3 share one line; address 5 belongs to neither, so that case expects silence
    // and no sender.
    ServedTerminal served({TerminalWith(0, 2), TerminalWith(3, 7)}, {});
    const LineSettings line = served.Model().Line();
    struct Case {
        char address;
        std::string answer;  // the count the addressed terminal holds; "" for silence
        std::string sender;
    };
    const std::vector<Case> cases = {
        {'0', EncodeCount(2), "terminal 0"},
        {'3', EncodeCount(7), "terminal 3"},
        {'5', "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("address ") + c.address);
        // The request goes in as bytes from the computer, framed with the first terminal's line
        // settings.
        served.Hear(std::string{ctl::ENQ, c.address, 'A'}, line);
        // Moving time one second past now lets the addressed terminal's scheduled reply bytes fall
        // due into ToComputer.
        served.Feed(served.NowMs() + 1000);
        std::string reply;
        // Each entry pairs a due time with a byte that records which terminal sent it; every byte
        // of a reply must come from the addressed terminal.
        for (const auto& [at, b] : served.ToComputer()) {
            EXPECT_EQ(served.Sender(b), c.sender);
            reply += b.byte;
        }
        // Cleared between cases so one terminal's reply cannot be counted in the next case.
        served.ToComputer().clear();
        if (c.answer.empty())
            EXPECT_EQ(reply, "");
        else
            EXPECT_NE(reply.find(c.answer), std::string::npos) << reply;
    }
}

// With only one terminal on the line, Sender gives an empty name, so traces of a single terminal
// carry no terminal label.
TEST(SharedLineTest, OneTerminalIsNotNamedInTheTrace) {
    ServedTerminal served({TerminalWith(0, 1)}, {});
    served.Hear(std::string{ctl::ENQ, '0', 'A'}, served.Model().Line());
    served.Feed(served.NowMs() + 1000);
    ASSERT_FALSE(served.ToComputer().empty());
    EXPECT_EQ(served.Sender(served.ToComputer().begin()->second), "");
}

// kelo-sim as a child process, standard error in a file.
class SimProcess : public test::ServingProgram {
  public:
    // Standard error goes to `errPath`, where both the trace and any refusal message can be read
    // after the run.
    SimProcess(std::vector<std::string> args, const std::string& errPath)
        : ServingProgram(KELO_SIM_PROGRAM, std::move(args), errPath, 5000) {}
    const std::string& Path() const { return FirstLine(); }
};

// Gives the whole file as a string, or an empty one when the file cannot be opened.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every record block of terminal `id`, joined.
std::string Download(KeloControl& control, int id) {
    // SetID chooses which terminal on the shared line the following commands address.
    control.SetID(static_cast<int16_t>(id));
    std::string all;
    CommandResult block = control.SendCommand("I", "");
    // Stops on the end of data or on a failed command; the check after the loop tells the two
    // apart.
    while (block.Success && !block.EndOfData) {
        all += block.Answer;
        block = control.SendCommand(">", "");
    }
    EXPECT_TRUE(block.Success) << "terminal " << id << ": " << block.Code;
    return all;
}

// Each test gets a folder named with the process id, removed with everything in it after the test.
class SharedPtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kelo-sim-shared-" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(SharedPtyTest, EachTerminalKeepsItsOwnRecords) {
    const fs::path trace = dir_ / "trace.txt";
    // "0,3" serves terminals 0 and 3 on one pseudo-terminal, each with 30 generated records;
    // --trace writes the trace to standard error, and so into the trace file.
    SimProcess sim({"--id", "0,3", "--records", "30", "--seed", "5", "--trace"}, trace.string());
    ASSERT_FALSE(sim.Path().empty());
    auto port = std::make_unique<PosixSerialPort>();
    port->SetDevicePath(sim.Path());
    auto control = KeloControl::Create(nullptr, std::move(port));
    MemoryPropertyBag bag;  // 9600 baud, odd parity
    control->ReadProperties(bag);

    const size_t recordLength = 10 + 13;  // the default layout
    const std::string first = Download(*control, 0);
    const std::string second = Download(*control, 3);
    // 30 records × 23 characters = 690 characters for each terminal.
    EXPECT_EQ(first.size(), 30 * recordLength);
    EXPECT_EQ(second.size(), 30 * recordLength);
    // Equal sizes could hide copied data, so the contents must differ as well.
    EXPECT_NE(first, second);  // clockings of their own, not copies

    // Erasing one leaves the other's.
    control->SetID(0);
    // Erasing on terminal 0 must leave counts of 0 for it and 30 for terminal 3.
    ASSERT_TRUE(control->SendCommand("D", "").Success);
    for (auto [id, count] : {std::pair{0, 0}, std::pair{3, 30}}) {
        control->SetID(static_cast<int16_t>(id));
        CommandResult r = control->SendCommand("A", "");
        ASSERT_TRUE(r.Success) << "terminal " << id << ": " << r.Code;
        EXPECT_EQ(r.Answer, EncodeCount(static_cast<size_t>(count))) << "terminal " << id;
    }
    EXPECT_EQ(sim.Stop(), 0);

    // The trace is read only after Stop, once the program has finished writing it.
    const std::string text = ReadFile(trace);
    EXPECT_NE(text.find("kelo-sim: terminal 3 at"), std::string::npos) << text;
    EXPECT_NE(text.find("T->PC"), std::string::npos) << text;
    // Received bytes are labelled with the terminal that sent them, so both terminals must appear
    // by name.
    EXPECT_NE(text.find("|  terminal 3"), std::string::npos) << text;
    EXPECT_NE(text.find("|  terminal 0"), std::string::npos) << text;
}

// Each bad --id list must give no device path, exit status 2, and an error message containing the
// expected text.
TEST_F(SharedPtyTest, ABadIdListIsRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--id", "0-40"}, "terminal numbers are 0 to 31"},
        {{"--id", "3-1"}, "the range runs backwards"},
        {{"--id", "0,x"}, "\"x\" is not a number or a range"},
        {{"--id", "0,1", "--state", (dir_ / "s.json").string()}, "a state file holds one terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const fs::path err = dir_ / "err.txt";
        SimProcess sim(c.args, err.string());
        EXPECT_TRUE(sim.Path().empty());
        EXPECT_EQ(sim.Stop(), 2);  // bad usage, as for every option kelo-sim refuses
        EXPECT_NE(ReadFile(err).find(c.message), std::string::npos) << ReadFile(err);
    }
    // The refused run must not create the state file it was given.
    EXPECT_FALSE(fs::exists(dir_ / "s.json"));
}

}  // namespace
}  // namespace kelo::sim
