#include "shared/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kelo::cli {

namespace {

std::string Reason(const std::string& path, int error) {
    return path + ": " + std::strerror(error);
}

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
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

namespace {

// Reads `fd` to its end, or raises once it holds more than `limit` bytes;
// closes it.
std::string ReadToEnd(int fd, const std::string& path, size_t limit) {
    std::string content;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            close(fd);
            throw FileError(Reason(path, error));
        }
        if (n == 0) break;
        content.append(buf, static_cast<size_t>(n));
        if (content.size() > limit) {
            close(fd);
            throw FileError(path + ": larger than " + std::to_string(limit / 1024) +
                            " KiB; is it the right file?");
        }
    }
    close(fd);
    return content;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(Reason(path, errno));
    return ReadToEnd(fd, path, std::string().max_size());
}

std::string ReadRegularFile(const std::string& path, size_t limit) {
    // Looked at before it is opened: opening a FIFO or a device may block or
    // act. The link to a regular file an administrator keeps elsewhere is
    // followed.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) throw FileError(Reason(path, errno));
    if (!S_ISREG(st.st_mode)) throw FileError(path + ": not a regular file");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw FileError(Reason(path, errno));
    // Swapped for something else between the look and the open.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        throw FileError(path + ": not a regular file");
    }
    return ReadToEnd(fd, path, limit);
}

OutputFile::OutputFile(std::string path, bool append) : path_(std::move(path)) {
    struct stat st {};
    if (lstat(path_.c_str(), &st) != 0) {
        if (errno != ENOENT) throw FileError(Reason(path_, errno));
        CreateTemporary(nullptr);  // a new file, made whole by the rename
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        std::string real;
        if (char* resolved = realpath(path_.c_str(), nullptr)) {
            real = std::string(" (") + resolved + ")";
            free(resolved);
        }
        throw FileError(path_ + ": is a symbolic link; give the real path" + real);
    }
    if (S_ISDIR(st.st_mode)) throw FileError(path_ + ": is a directory");
    if (S_ISCHR(st.st_mode)) {
        device_ = true;
        OpenExisting();
        return;
    }
    if (!S_ISREG(st.st_mode))
        throw FileError(path_ + ": is not a regular file (a FIFO, socket or block device)");
    if (append) {
        OpenExisting();
        return;
    }
    // Root may write anything: a file nobody may write was made read-only
    // on purpose, and is not replaced behind its owner's back.
    if (access(path_.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
        throw FileError(path_ + ": is read-only; not replaced");
    replacesContent_ = st.st_size > 0;
    CreateTemporary(&st);
}

void OutputFile::OpenExisting() {
    // O_NONBLOCK: a FIFO or device put in place since the check must not
    // hang the open; the descriptor is checked again once it is open.
    int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (!device_) flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    fd_ = open(path_.c_str(), flags);
    if (fd_ < 0)
        throw FileError(errno == ELOOP ? path_ + ": is a symbolic link; give the real path"
                                       : Reason(path_, errno));
    struct stat st {};
    if (fstat(fd_, &st) != 0 || (device_ ? !S_ISCHR(st.st_mode) : !S_ISREG(st.st_mode))) {
        Discard();
        throw FileError(path_ + ": changed while it was opened; not written");
    }
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    appending_ = true;
    if (device_) return;
    char buf[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd_, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            Discard();
            throw FileError(Reason(path_, error));
        }
        if (n == 0) break;
        existing_.append(buf, static_cast<size_t>(n));
        at += n;
    }
    originalSize_ = static_cast<long long>(existing_.size());
}

void OutputFile::CreateTemporary(const struct stat* existing) {
    std::string pattern = DirectoryOf(path_) + "/." + BaseOf(path_) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) throw FileError(Reason(path_, errno));
    tempPath_ = name.data();
    if (!existing) {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
        return;
    }
    // The new file takes the old one's place whole: owner and group first,
    // since a change of owner clears the set-ID bits of the mode.
    if ((existing->st_uid != geteuid() || existing->st_gid != getegid()) &&
        fchown(fd_, existing->st_uid, existing->st_gid) != 0) {
        int error = errno;
        Discard();
        throw FileError(path_ + ": its owner and group could not be kept (" + std::strerror(error) +
                        "); not replaced (--append adds to it)");
    }
    fchmod(fd_, existing->st_mode & 07777);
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

void OutputFile::WritePart(std::string_view part) {
    if (fd_ < 0 || appending_) throw FileError(path_ + ": cannot be written in parts");
    try {
        WriteAll(fd_, part);
    } catch (const FileError&) {
        Discard();
        throw;
    }
}

void OutputFile::Commit(std::string_view content) {
    if (fd_ < 0) throw FileError(path_ + ": already written");
    if (device_) {
        WriteAll(fd_, content);
        Discard();
        return;
    }
    if (appending_) {
        try {
            // A file whose last line has no ending gets one first, so the
            // new lines do not run into it.
            if (!existing_.empty() && existing_.back() != '\n')
                WriteAll(fd_, existing_.back() == '\r' ? "\n" : "\r\n");
            WriteAll(fd_, content);
            if (fsync(fd_) != 0) throw FileError(Reason(path_, errno));
        } catch (const FileError&) {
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
            fd_ = -1;
            throw FileError(Reason(path_, errno));
        }
        fd_ = -1;
        if (rename(tempPath_.c_str(), path_.c_str()) != 0) throw FileError(Reason(path_, errno));
    } catch (const FileError&) {
        Discard();
        throw;
    }
    tempPath_.clear();
    SyncDirectory(DirectoryOf(path_));
}

}  // namespace kelo::cli
