#pragma once
// Where a reader's rows go, a block at a time: standard output, or a file
// (--out) that takes its new content only when the whole output was
// written, as OutputFile keeps it. A year of rows is never held whole.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace kelo::cli {

class OutputFile;

class StreamedOutput {
  public:
    // "" and "-" are standard output. Raises FileError for a file that
    // cannot be written.
    StreamedOutput(const std::string& path, std::ostream& out);
    ~StreamedOutput();
    StreamedOutput(const StreamedOutput&) = delete;
    StreamedOutput& operator=(const StreamedOutput&) = delete;

    // The text rows are put together in; sent on when it grows large.
    std::string& Buffer() { return buffer_; }
    void Add(std::string_view text) {
        buffer_ += text;
        if (buffer_.size() >= kBlock) Send();
    }
    // After a row was put into Buffer() directly.
    void RowDone() {
        if (buffer_.size() >= kBlock) Send();
    }
    // Sends the rest and makes the file durable. Raises FileError.
    void Finish();

  private:
    static constexpr size_t kBlock = 1 << 16;
    void Send();

    std::ostream& out_;
    std::unique_ptr<OutputFile> file_;
    std::string buffer_;
};

}  // namespace kelo::cli
