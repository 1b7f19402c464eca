#pragma once
// A download's target file, written so that a failure at any point leaves
// the file as it was. Replacing writes a temporary file beside the target,
// flushes it to the disk and renames it into place, keeping the old file's
// owner, group and mode; appending adds to the end, flushes, and cuts the
// file back to its old length when that fails. Nothing reaches the file
// until Commit: a download that fails leaves it untouched.
//
// Only regular files are replaced or appended to. A symbolic link is
// refused (a link planted in a shared folder must not steer a job that runs
// as root), and so are FIFOs, sockets, block devices and folders; a
// character device such as /dev/null is written directly. Opening never
// blocks.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

struct stat;

namespace kelo::cli {

// A file that cannot be read or written; the text names it and the reason.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole content of a file; raises FileError.
std::string ReadWholeFile(const std::string& path);
// The whole content of a settings file: a regular file (a symbolic link to
// one is followed) of at most `limit` bytes. A FIFO, a device or a folder is
// refused before it is opened, so reading never blocks and never runs out
// of memory. Raises FileError.
std::string ReadRegularFile(const std::string& path, size_t limit);

class OutputFile {
  public:
    // Makes sure the target can be written before anything is downloaded:
    // creates the temporary file, or opens the existing file for appending.
    // Raises FileError.
    OutputFile(std::string path, bool append);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& Path() const { return path_; }
    // Appending: what the target held when it was opened (empty for a new
    // file or a device).
    const std::string& Existing() const { return existing_; }
    // Replacing: whether a regular file with content would be replaced.
    bool ReplacesContent() const { return replacesContent_; }
    // Replacing (or a device): writes `part` ahead of Commit, so that a large
    // output is never held whole; the target is left as it was until Commit.
    // Raises FileError.
    void WritePart(std::string_view part);
    // Writes `content` and makes it durable. Raises FileError, after putting
    // the target back as it was.
    void Commit(std::string_view content);

  private:
    void OpenExisting();
    void CreateTemporary(const struct stat* existing);
    void WriteAll(int fd, std::string_view content);
    void Discard() noexcept;

    std::string path_;
    std::string tempPath_;  // replacing: the temporary file
    std::string existing_;
    int fd_ = -1;
    bool appending_ = false;
    bool device_ = false;  // a character device, written as it stands
    bool replacesContent_ = false;
    long long originalSize_ = 0;
};

}  // namespace kelo::cli
