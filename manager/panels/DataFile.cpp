/*
 * Writes one download's file with plain POSIX calls. Open notes whether an existing file is being
 * appended to and its size, WriteLine loops until every byte is written, and Close pushes the data
 * to the disk with fsync before closing. Discard cuts an appended file back to that size, or
 * deletes the file. Each error goes through Fail, which raises with the file's name and the
 * system's message.
 */
#include "panels/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

#include "common/KeloError.h"

namespace kelo::manager {

DataFile::~DataFile() {
    if (fd_ >= 0) ::close(fd_);
}

void DataFile::Fail(const char* what, int error) {
    Raise(err::FileAccess, std::string(what) + " " + QFile::encodeName(path_).toStdString() + ": " +
                               std::strerror(error));
}

void DataFile::Open(const QString& path, bool append) {
    path_ = path;
    failed_ = false;
    saved_ = false;
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    // Only an existing file counts as appended: a missing file opened for appending is created
    // here, so Discard deletes it.
    appended_ = append && ::stat(name.constData(), &before) == 0;
    originalSize_ = appended_ ? before.st_size : 0;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    fd_ = ::open(name.constData(), flags, 0666);
    if (fd_ < 0) Fail("Cannot open", errno);
}

void DataFile::WriteLine(const std::string& bytes) {
    const std::string line = bytes + "\r\n";
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        // An interrupted write is retried with the same remainder.
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing is reported as a full disk, so the loop cannot spin forever.
        if (n <= 0) {
            failed_ = true;
            Fail("Cannot write", n < 0 ? errno : ENOSPC);
        }
        done += static_cast<size_t>(n);
    }
}

void DataFile::Close() {
    if (fd_ < 0) return;
    const int synced = ::fsync(fd_);
    // Taken at once, before close can overwrite errno.
    const int syncError = errno;
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;
    failed_ = synced != 0 || closed != 0;
    saved_ = !failed_;
    // Fail does not return: when both fail, the sync error is the one raised, and the descriptor
    // is already -1.
    if (synced != 0) Fail("Cannot write", syncError);
    if (closed != 0) Fail("Cannot write", closeError);
}

void DataFile::Discard() {
    const QByteArray name = QFile::encodeName(path_);
    if (appended_) {
        // Back to the length it had: the earlier content was never touched.
        // A file that failed to close is cut back by its name.
        const int cut = fd_ >= 0 ? ::ftruncate(fd_, originalSize_)
                                 : ::truncate(name.constData(), originalSize_);
        if (cut == 0 && fd_ >= 0) ::fsync(fd_);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!appended_) ::unlink(name.constData());
}

}  // namespace kelo::manager
