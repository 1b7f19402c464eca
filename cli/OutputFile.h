#pragma once
// A download's target file, written so that a failure at any point leaves
// the file as it was. Replacing writes a temporary file beside the target,
// flushes it to the disk and renames it into place; appending adds to the
// end, flushes, and cuts the file back to its old length when that fails.
// Nothing reaches the file until Commit: a download that fails leaves it
// untouched.

#include <stdexcept>
#include <string>
#include <string_view>

namespace kelo::cli {

// A file that cannot be read or written; the text names it and the reason.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole content of a file; raises FileError.
std::string ReadWholeFile(const std::string& path);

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
    // What the target held when it was opened (empty for a new file).
    const std::string& Existing() const { return existing_; }
    // Writes `content` and makes it durable. Raises FileError, after putting
    // the target back as it was.
    void Commit(std::string_view content);

  private:
    void WriteAll(int fd, std::string_view content);
    void Discard() noexcept;

    std::string path_;
    std::string tempPath_;  // replacing: the temporary file
    std::string existing_;
    int fd_ = -1;
    bool appending_ = false;
    long long originalSize_ = 0;
};

}  // namespace kelo::cli
