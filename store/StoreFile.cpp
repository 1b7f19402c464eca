/*
 * Checks and creates the store's file before the database opens it. CheckStoreFile returns false
 * only when nothing exists at the path. It raises StoreError for a symbolic link, a non-regular
 * file, any other lstat failure, or a file owned by another user in a folder every user may write
 * to. CreateStoreFile makes the file exclusively, with its mode chosen by folder, and
 * StoreFileMode reports the file's permission bits.
 */
#include "store/StoreFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "store/StoreBackend.h"
#include "store/StorePath.h"

namespace kelo::store {

namespace {

// A bare file name has an empty parent path, so "." stands for the current folder.
std::string Folder(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

[[noreturn]] void Refuse(const std::string& path, const std::string& why) {
    throw StoreError(path + ": " + why);
}

}  // namespace

bool CheckStoreFile(const std::string& path) {
    struct stat file {};
    // lstat rather than stat, so a symbolic link is seen as itself instead of being followed.
    if (lstat(path.c_str(), &file) != 0) {
        if (errno == ENOENT) return false;
        Refuse(path, std::strerror(errno));
    }
    if (S_ISLNK(file.st_mode))
        Refuse(path, "is a symbolic link; give the path of the store itself");
    if (!S_ISREG(file.st_mode)) Refuse(path, "is not a regular file");
    struct stat folder {};
    // When the folder cannot be stat'ed, this ownership check is skipped.
    if (stat(Folder(path).c_str(), &folder) == 0 && (folder.st_mode & S_IWOTH) &&
        file.st_uid != geteuid())
        Refuse(path, "belongs to another user (uid " + std::to_string(file.st_uid) + ") in " +
                         Folder(path) +
                         ", a folder every user may write to: they could read, change or replace "
                         "the clockings; keep the store in a folder of its own");
    return true;
}

void CreateStoreFile(const std::string& path) {
    // Owner-only 0600 in the default store's folder, group-readable 0640 elsewhere; the process
    // umask can still narrow either.
    const bool own = Folder(path) == Folder(DefaultStorePath());
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, own ? 0600 : 0640);
    if (fd < 0) {
        // Made by another program meanwhile: checked like any other.
        if (errno == EEXIST && CheckStoreFile(path)) return;
        // Also reached when the file that caused EEXIST is gone again by the time it is checked.
        Refuse(path, std::string("cannot open or create the store: ") + std::strerror(errno));
    }
    close(fd);
}

unsigned StoreFileMode(const std::string& path) {
    struct stat file {};
    // 0600 when stat fails. Otherwise only the read and write bits are kept: a mode of 0100644
    // gives 0644.
    if (stat(path.c_str(), &file) != 0) return 0600;
    return file.st_mode & 0666;
}

}  // namespace kelo::store
