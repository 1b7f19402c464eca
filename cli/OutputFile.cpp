/*
 * Writes a download's target file so that a failure leaves it as it was. The constructor either
 * opens an existing file for appending, after reading its content and length, or creates a hidden
 * temporary file beside the target with the target's permissions, or 0666 less the umask for a new
 * file. Commit writes once: appending adds any missing line ending, writes, flushes and cuts the
 * file back on failure; replacing writes, flushes, closes, renames over the target and flushes the
 * directory. Discard, run by the destructor and on failure, closes the descriptor and removes any
 * temporary file.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kelo::cli {

namespace {

std::string Reason(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

// For "a/b.csv" this gives "a", for "/b.csv" "/", and for "b.csv" "."; the temporary file must sit
// in the target's directory for the rename to replace it.
std::string DirectoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The rename of a new file is durable only once its directory is flushed.
void SyncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A directory that cannot be opened is passed over; the file's own content is already flushed.
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(Reason(path, errno));
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        // A read interrupted by a signal is retried, not reported as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // errno is kept before close, which may change it.
            int error = errno;
            close(fd);
            throw FileError(Reason(path, error));
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return content;
}

OutputFile::OutputFile(std::string path, bool append) : path_(std::move(path)) {
    struct stat st {};
    const bool exists = stat(path_.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) throw FileError(path_ + ": is a directory");
    if (append && exists) {
        fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) throw FileError(Reason(path_, errno));
        // The content is read only after the open succeeded; its size is what Commit cuts the file
        // back to.
        existing_ = ReadWholeFile(path_);
        originalSize_ = static_cast<long long>(existing_.size());
        appending_ = true;
        return;
    }
    // A new file, or one to replace: a temporary file beside it.
    std::string pattern = DirectoryOf(path_) + "/." + BaseOf(path_) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // For "dir/out.csv" the pattern is "dir/.out.csv.XXXXXX"; mkostemp fills in the X's and
    // creates the file exclusively.
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw FileError(Reason(path_, errno));
    tempPath_ = name.data();
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is put back at once.
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd_, mode);
}

OutputFile::~OutputFile() {
    Discard();
}

void OutputFile::Discard() noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) unlink(tempPath_.c_str());
    tempPath_.clear();
}

void OutputFile::WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t n = write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError(Reason(path_, errno));
        content.remove_prefix(static_cast<size_t>(n));
    }
}

void OutputFile::Commit(std::string_view content) {
    // fd_ is -1 after a commit or a discard, so a second Commit is refused.
    if (fd_ < 0) throw FileError(path_ + ": already written");
    if (appending_) {
        try {
            // A file whose last line has no ending gets one first, so the
            // new lines do not run into it.
            if (!existing_.empty() && existing_.back() != '\n')
                WriteAll(fd_, existing_.back() == '\r' ? "\n" : "\r\n");
            WriteAll(fd_, content);
            if (fsync(fd_) != 0) throw FileError(Reason(path_, errno));
        } catch (const FileError&) {
            // Cutting back to originalSize_ also removes a line ending added above.
            if (ftruncate(fd_, static_cast<off_t>(originalSize_)) == 0) fsync(fd_);
            Discard();
            throw;
        }
        close(fd_);
        fd_ = -1;
        return;
    }
    try {
        WriteAll(fd_, content);
        if (fsync(fd_) != 0) throw FileError(Reason(path_, errno));
        if (close(fd_) != 0) {
            // The descriptor is gone even when close fails, so Discard must not close it again.
            fd_ = -1;
            throw FileError(Reason(path_, errno));
        }
        fd_ = -1;
        if (rename(tempPath_.c_str(), path_.c_str()) != 0) throw FileError(Reason(path_, errno));
    } catch (const FileError&) {
        Discard();
        throw;
    }
    // The temporary name is now the target; clearing it keeps Discard from unlinking the committed
    // file.
    tempPath_.clear();
    SyncDirectory(DirectoryOf(path_));
}

}  // namespace kelo::cli
