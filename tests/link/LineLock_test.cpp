// One program at a time on a line: the lock file's name and folder, a second
// holder kept out with the first one's name and process id, the bounded
// wait, the release when the holder dies; and the control holding the line
// for a whole download against another control on the same line.

#include "link/LineLock.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ControlOnScript.h"
#include "ErrorChecks.h"
#include "common/KeloError.h"
#include "records/ColRecord.h"

namespace kelo {
namespace {

using test::Bytes;
using test::RaisedDescription;
using test::ScriptedLine;

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Lock files in a folder of the test's own.
class LineLockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelo-lock-XXXXXX";
        folder_ = mkdtemp(pattern);
        setenv("KELO_LOCK_DIR", folder_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KELO_LOCK_DIR");
        std::filesystem::remove_all(folder_);
    }
    std::string folder_;
};

TEST_F(LineLockTest, OneFilePerDeviceOrServer) {
    const std::string device = folder_ + "/ttyUSB0";
    std::ofstream(device).put('x');
    std::filesystem::create_symlink(device, folder_ + "/by-id-adapter");
    const struct {
        const char* name;
        std::string a, b;
        bool same;
    } cases[] = {
        {"TwoPathsToOneDevice", device, folder_ + "/by-id-adapter", true},
        {"TwoDevices", "/dev/ttyS0", "/dev/ttyS1", false},
        {"LetterCaseOfDevices", "/dev/ttyS0", "/dev/ttys0", false},
        {"ServerByEitherProtocol", "rfc2217://Gate.Example:4001", "tcp://gate.example:4001", true},
        {"ServerPorts", "tcp://gate:4001", "tcp://gate:4002", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineLock::PathFor(c.a) == LineLock::PathFor(c.b), c.same)
            << LineLock::PathFor(c.a) << " " << LineLock::PathFor(c.b);
        EXPECT_EQ(LineLock::PathFor(c.a).rfind(folder_ + "/kelo-", 0), 0u);
    }
    EXPECT_EQ(LineLock::PathFor("/dev/ttyS0"), folder_ + "/kelo-ttyS0.lock");
}

// A lock folder that cannot be written is an error naming KELO_LOCK_DIR,
// never a quiet move to another folder that other programs do not look in.
TEST_F(LineLockTest, AChosenLockFolderThatCannotBeWrittenIsRefused) {
    std::ofstream(folder_ + "/a-file").put('x');
    const struct {
        const char* name;
        std::string folder;
        const char* why;
    } cases[] = {
        {"Missing", folder_ + "/missing", "No such file"},
        {"NotAFolder", folder_ + "/a-file", "not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("KELO_LOCK_DIR", c.folder.c_str(), 1);
        const std::string why =
            RaisedDescription(err::PortUnavailable, [] { LineLock::Take("/dev/ttyS3", 0); });
        EXPECT_NE(why.find("/dev/ttyS3"), std::string::npos) << why;
        EXPECT_NE(why.find("KELO_LOCK_DIR=" + c.folder), std::string::npos) << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

// Under a service's sandbox /run/lock is read-only unless the unit opens it
// and /tmp is the service's own: a lock taken there would keep no other
// program off the line. Run in a child with a mount namespace of its own.
TEST_F(LineLockTest, AReadOnlyRunLockIsAnErrorNotAPrivateTmp) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("/run/lock", "/run/lock", nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, "/run/lock", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0 ||
            mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0)
            _exit(77);
        unsetenv("KELO_LOCK_DIR");
        std::string text;
        int status = 1;
        try {
            LineLock::Take("/dev/ttyS3", 0);
            text = "took the lock in " + LineLock::PathFor("/dev/ttyS3");
        } catch (const KeloError& e) {
            text = e.Description();
            status = e.Number() == err::PortUnavailable ? 0 : 1;
        }
        if (!std::filesystem::is_empty("/tmp")) {
            text += "; /tmp holds a file";
            status = 1;
        }
        [[maybe_unused]] ssize_t n = write(report[1], text.data(), text.size());
        _exit(status);
    }
    close(report[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here (needs root)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("/run/lock: Read-only file system"), std::string::npos) << text;
    EXPECT_NE(text.find("set KELO_LOCK_DIR"), std::string::npos) << text;
}

TEST_F(LineLockTest, SecondHolderWaitsThenRunsOrIsToldWhoIsBusy) {
    auto first = LineLock::Take("/dev/ttyS3", 0);
    const std::string me =
        std::string(program_invocation_short_name) + " (pid " + std::to_string(getpid()) + ")";

    // Not waiting: busy at once, naming the holder.
    std::string why =
        RaisedDescription(err::PortAlreadyOpen, [] { LineLock::Take("/dev/ttyS3", 0); });
    EXPECT_NE(why.find("/dev/ttyS3: busy: in use by " + me), std::string::npos) << why;

    // Waiting: busy after the wait, and no sooner.
    double start = NowMs();
    RaisedDescription(err::PortAlreadyOpen, [] { LineLock::Take("/dev/ttyS3", 300); });
    EXPECT_GE(NowMs() - start, 300);
    EXPECT_LT(NowMs() - start, 1300);

    // Another line is free meanwhile.
    EXPECT_NE(LineLock::Take("/dev/ttyS4", 0), nullptr);

    // The holder lets go during the wait: the waiter runs at once.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        first.reset();
    });
    start = NowMs();
    auto second = LineLock::Take("/dev/ttyS3", 10000);
    release.join();
    EXPECT_LT(NowMs() - start, 2000);
}

TEST_F(LineLockTest, TheHoldersNoteIsShownWithoutControlCharacters) {
    auto held = LineLock::Take("/dev/ttyS6", 0);
    // Any user may write the note: here escape sequences that would retitle
    // and clear the terminal that shows the message.
    std::ofstream(LineLock::PathFor("/dev/ttyS6"), std::ios::trunc)
        << "4242 evil\x1b]0;owned\x07\x1b[2J\rname\xff\n";
    const std::string why =
        RaisedDescription(err::PortAlreadyOpen, [] { LineLock::Take("/dev/ttyS6", 0); });
    EXPECT_NE(why.find("busy: in use by evil?]0;owned??[2J?name? (pid 4242)"), std::string::npos)
        << why;
    for (char c : why) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(c);
}

TEST_F(LineLockTest, HolderThatDiesLeavesTheLineFree) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        auto held = LineLock::Take("/dev/ttyS5", 0);
        [[maybe_unused]] ssize_t n = write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    std::string why =
        RaisedDescription(err::PortAlreadyOpen, [] { LineLock::Take("/dev/ttyS5", 0); });
    EXPECT_NE(why.find("(pid " + std::to_string(child) + ")"), std::string::npos) << why;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_NE(LineLock::Take("/dev/ttyS5", 0), nullptr);
}

// A scripted line that other programs know by a name.
class NamedScriptedLine : public ScriptedLine {
  public:
    std::string LineName() const override { return "/dev/ttyS7"; }
};

struct ControlOnNamedLine {
    ControlOnNamedLine() {
        auto owned = std::make_unique<NamedScriptedLine>();
        line = owned.get();
        control = KeloControl::Create(nullptr, std::move(owned));
        MemoryPropertyBag bag;
        control->ReadProperties(bag);
        control->SetLineWaitMs(0);
    }
    NamedScriptedLine* line;
    std::shared_ptr<KeloControl> control;
};

// Terminal 0, odd parity, 9600 baud, card IDs of 8 digits.
const std::string kConfig = EncodeFrame("303700010800");
const std::string kEmptyBlock = Bytes("02 03 01");

// Starts a download on `c`: the configuration, then the first block.
void StartDownload(ControlOnNamedLine& c) {
    c.line->Expect(Bytes("05 30 4D"))
        .Reply(kConfig, 5)
        .Expect(Bytes("06"))
        .Expect(Bytes("05 30 49"))
        .Reply(kEmptyBlock, 5);
    ASSERT_TRUE(c.control->Record()->Read());
}

TEST_F(LineLockTest, DownloadHoldsTheLineUntilItsEnd) {
    const struct {
        const char* name;
        // Ends the download begun on the first control.
        void (*end)(ControlOnNamedLine&);
    } endings[] = {
        {"EndOfData",
         [](ControlOnNamedLine& c) {
             c.line->Expect(Bytes("06")).Reply(Bytes("04"), 5);
             EXPECT_TRUE(c.control->Record()->ReadNext());
             EXPECT_TRUE(c.control->Record()->EOD());
         }},
        {"FailedBlock",
         [](ControlOnNamedLine& c) {
             c.line->Expect(Bytes("06"));
             EXPECT_FALSE(c.control->Record()->ReadNext());
         }},
        {"AnotherCommand",
         [](ControlOnNamedLine& c) {
             c.line->Expect(Bytes("05 30 41")).Reply(EncodeFrame("0000"), 5).Expect(Bytes("06"));
             c.control->Record()->GetDevRecordesNumber();
         }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.name);
        ControlOnNamedLine downloading, other;
        StartDownload(downloading);
        // Between two blocks the other control is kept out.
        RaisedDescription(err::PortAlreadyOpen, [&] { other.control->SendCommand("A", ""); });
        EXPECT_TRUE(other.line->Written().empty());
        e.end(downloading);
        other.line->Expect(Bytes("05 30 41")).Reply(EncodeFrame("0000"), 5).Expect(Bytes("06"));
        EXPECT_TRUE(other.control->SendCommand("A", "").Success);
        EXPECT_TRUE(downloading.line->Mismatches().empty());
    }
}

TEST_F(LineLockTest, ADownloadTheHostStopsLetsTheLineGo) {
    ControlOnNamedLine downloading, other;
    downloading.line->Expect(Bytes("05 30 4D"))
        .Reply(kConfig, 5)
        .Expect(Bytes("06"))
        .Expect(Bytes("05 30 49"))
        .Reply(kEmptyBlock, 5);
    RecordDownload got =
        downloading.control->Record()->ReadAll(0, [](const DownloadProgress&) { return false; });
    EXPECT_EQ(got.outcome.end, DownloadEnd::Stopped);
    other.line->Expect(Bytes("05 30 41")).Reply(EncodeFrame("0000"), 5).Expect(Bytes("06"));
    EXPECT_TRUE(other.control->SendCommand("A", "").Success);
}

}  // namespace
}  // namespace kelo
