// Secrets come from files only: which files are refused and why, what is
// read from them, systemd credentials, and that no text carries a secret.

#include "delivery/Secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "DeliveryTestData.h"
#include "TempDir.h"
#include "delivery/Destination.h"

namespace kelo::delivery {
namespace {

using testing::WriteFile;

// The error ReadSecret raises for `source`; nothing when it reads.
std::optional<std::string> ReadError(const std::string& source) {
    // Only a DeliveryError is caught, so any other exception still fails the test.
    try {
        ReadSecret(source);
    } catch (const DeliveryError& e) {
        return e.what();
    }
    return std::nullopt;
}

// Group read is allowed (0640, 0440), but any permission bit for others refuses the file, even
// write-only (0602) or execute-only (0601).
TEST(Secret, FilesOtherUsersCanReachAreRefused) {
    test::TempDir dir;
    struct Case {
        mode_t mode;
        bool read;
    };
    const std::vector<Case> cases = {
        {0600, true},  {0400, true},  {0640, true},  {0440, true},  {0644, false},
        {0604, false}, {0602, false}, {0601, false}, {0666, false},
    };
    for (const Case& c : cases) {
        // The same path is rewritten with each case's mode.
        const std::string path = WriteFile(dir / "secret", "s3cr3t-value\n", c.mode);
        const auto error = ReadError(path);
        EXPECT_EQ(!error.has_value(), c.read) << std::oct << c.mode;
        if (error) {
            EXPECT_NE(error->find(path), std::string::npos) << *error;
            EXPECT_NE(error->find("other users"), std::string::npos) << *error;
            EXPECT_EQ(error->find("s3cr3t"), std::string::npos) << *error;
        }
    }
}

// All trailing CR and LF bytes are removed, while blanks anywhere and binary bytes, including a
// NUL, are kept.
TEST(Secret, ReadsTheBytesWithoutTheLastLineEnds) {
    test::TempDir dir;
    struct Case {
        std::string content, secret;
    };
    const std::vector<Case> cases = {
        {"abc", "abc"},
        {"abc\n", "abc"},
        {"abc\r\n", "abc"},
        {"abc\n\n", "abc"},
        {" a b c ", " a b c "},  // blanks are the secret's own
        {"key:secret\n", "key:secret"},
        {std::string("\x01\x00\xff", 3), std::string("\x01\x00\xff", 3)},
    };
    for (const Case& c : cases) {
        const Secret secret = ReadSecret(WriteFile(dir / "secret", c.content));
        EXPECT_EQ(secret.Reveal(), c.secret);
    }
}

TEST(Secret, UnusableFilesAreNamedWithTheProblem) {
    test::TempDir dir;
    // A file holding only a newline counts as empty, since the line end is stripped first.
    WriteFile(dir / "empty", "\n");
    // One byte over 64 KiB is enough to be refused.
    WriteFile(dir / "large", std::string(64 * 1024 + 1, 'x'));
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string source, says;
    };
    const std::vector<Case> cases = {
        {dir / "missing", "No such file"},    {dir / "empty", "empty"},
        {dir / "large", "larger than"},       {dir.path, "not a regular file"},
        {dir / "fifo", "not a regular file"}, {"", "no secret file"},
    };
    for (const Case& c : cases) {
        const auto error = ReadError(c.source);
        ASSERT_TRUE(error.has_value()) << c.source;
        EXPECT_NE(error->find(c.says), std::string::npos) << *error;
        EXPECT_NE(error->find(c.source), std::string::npos) << *error;
    }
}

// Sets an environment variable for one test and puts back what was there.
class ScopedEnvironment {
  public:
    // The old value is copied before the change, so the destructor can restore it. A nullptr value
    // unsets the variable.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive this object. The tests pass string
    // literals, which do.
    const char* name_;
    std::optional<std::string> old_;
};

// A bare name is looked up inside CREDENTIALS_DIRECTORY. A missing credential's error gives both
// its name and the full path, and ".." is refused.
TEST(Secret, ANameWithoutSlashIsASystemdCredential) {
    test::TempDir dir;
    WriteFile(dir / "webhook-key", "from systemd\n", 0400);
    {
        ScopedEnvironment credentials("CREDENTIALS_DIRECTORY", dir.path.c_str());
        EXPECT_EQ(ReadSecret("webhook-key").Reveal(), "from systemd");
        const auto missing = ReadError("other-key");
        ASSERT_TRUE(missing.has_value());
        EXPECT_NE(missing->find("credential other-key"), std::string::npos) << *missing;
        EXPECT_NE(missing->find(dir / "other-key"), std::string::npos) << *missing;
        EXPECT_TRUE(ReadError("..").has_value());
    }
    {
        // Outside systemd a bare name is not looked for in the working folder.
        ScopedEnvironment credentials("CREDENTIALS_DIRECTORY", nullptr);
        const auto error = ReadError("webhook-key");
        ASSERT_TRUE(error.has_value());
        // Without the variable, the error points to the systemd LoadCredential setting for that
        // name.
        EXPECT_NE(error->find("CREDENTIALS_DIRECTORY is not set"), std::string::npos) << *error;
        EXPECT_NE(error->find("LoadCredential=webhook-key"), std::string::npos) << *error;
    }
}

// Matches inside words are replaced too ("passes"). The results agree with replacing "key:pass"
// before "pass": the header keeps no "key:" prefix, and "key:passpass" becomes two marks.
TEST(Secret, RedactReplacesEveryOccurrenceOfEachSecret) {
    struct Case {
        std::string text, expected;
    };
    const std::vector<Case> cases = {
        {"nothing here", "nothing here"},
        {"Authorization: token key:pass", "Authorization: token [secret]"},
        {"pass and pass again", "[secret] and [secret] again"},
        {"key:passpass", "[secret][secret]"},
        {"passes", "[secret]es"},
    };
    for (const Case& c : cases) EXPECT_EQ(Redact(c.text, {"key:pass", "pass"}), c.expected);
    // A secret whose own text contains the mark is not replaced forever.
    EXPECT_EQ(Redact("x[secret]x", {"[secret]"}), "x[secret]x");
    // An empty secret is ignored, not matched at every position.
    EXPECT_EQ(Redact("text", {""}), "text");
}

// Moving leaves the source empty, and move assignment drops the target's old 100-byte content.
TEST(Secret, MovingKeepsTheBytesInOnePlace) {
    Secret first(std::string("short"));
    Secret second(std::move(first));
    EXPECT_EQ(second.Reveal(), "short");
    EXPECT_TRUE(first.Reveal().empty());
    Secret third(std::string(100, 'k'));
    third = std::move(second);
    EXPECT_EQ(third.Reveal(), "short");
    EXPECT_TRUE(second.Reveal().empty());
}

}  // namespace
}  // namespace kelo::delivery
