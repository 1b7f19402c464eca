#pragma once
// The file one download writes: opened for one download and closed on every
// ending. It writes the terminal's characters as bytes, one line at a time,
// and can be put back as it was before the download began.

#include <sys/types.h>
#include <QString>
#include <string>

namespace kelo::manager {

class DataFile {
  public:
    DataFile() = default;
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Opens `path` to add to its end (`append`) or to replace its content.
    // Raises the file access error (75) naming the file when it cannot.
    void Open(const QString& path, bool append);
    // Writes `bytes` and CR LF. Raises 75 when the disk takes less.
    void WriteLine(const std::string& bytes);
    // Writes everything through to the disk and closes the file. Raises 75
    // when the disk refuses; the file is closed all the same.
    void Close();
    // Closes the file and puts it back as it was before Open: an appended
    // file loses what this download added, a file this download created or
    // replaced is deleted.
    void Discard();
    bool IsOpen() const { return fd_ >= 0; }
    // Whether a write or the closing failed: what is on the disk is cut off.
    bool Failed() const { return failed_; }
    // Whether the file was closed with everything on the disk.
    bool Saved() const { return saved_; }
    // Whether Open added to a file that was there before.
    bool Appended() const { return appended_; }

  private:
    [[noreturn]] void Fail(const char* what, int error);

    QString path_;
    int fd_ = -1;
    bool appended_ = false;
    bool failed_ = false;
    bool saved_ = false;
    off_t originalSize_ = 0;
};

}  // namespace kelo::manager
