// The download's target file: nothing reaches it before Commit, and a
// commit replaces or appends as a whole.

#include "shared/OutputFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kelo-out-XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/t.hst";
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    std::string Read() { return ReadWholeFile(path); }
    size_t Entries() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {})); }

    std::string dir, path;
};

TEST_F(OutputFileTest, ReplacingShowsNothingUntilCommitAndLeavesNoTemporaryFile) {
    Write("old\r\n");
    chmod(path.c_str(), 0640);
    {
        OutputFile out(path, false);
        EXPECT_EQ(Read(), "old\r\n");
        out.Commit("new\r\n");
    }
    EXPECT_EQ(Read(), "new\r\n");
    EXPECT_EQ(Entries(), 1u);
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file keeps its permissions";
}

TEST_F(OutputFileTest, AnAbandonedDownloadLeavesTheFileAsItWas) {
    Write("old\r\n");
    for (bool append : {false, true}) {
        { OutputFile out(path, append); }
        EXPECT_EQ(Read(), "old\r\n");
        EXPECT_EQ(Entries(), 1u);
    }
    // A file that did not exist is not created.
    fs::remove(path);
    for (bool append : {false, true}) {
        { OutputFile out(path, append); }
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(Entries(), 0u);
    }
}

TEST_F(OutputFileTest, AppendingAddsAtTheEnd) {
    Write("a\r\n");
    {
        OutputFile out(path, true);
        EXPECT_EQ(out.Existing(), "a\r\n");
        out.Commit("b\r\n");
    }
    EXPECT_EQ(Read(), "a\r\nb\r\n");
    // A last line without its ending is finished first.
    Write("a");
    OutputFile(path, true).Commit("b\r\n");
    EXPECT_EQ(Read(), "a\r\nb\r\n");
    // Appending to a file that is not there makes it.
    fs::remove(path);
    OutputFile(path, true).Commit("c\r\n");
    EXPECT_EQ(Read(), "c\r\n");
}

TEST_F(OutputFileTest, AnUnwritablePlaceIsRefusedBeforeAnyDownload) {
    EXPECT_THROW(OutputFile(dir + "/missing/t.hst", false), FileError);
    EXPECT_THROW(OutputFile(dir, false), FileError);
    EXPECT_THROW(ReadWholeFile(dir + "/none"), FileError);
}

}  // namespace
}  // namespace kelo::cli
