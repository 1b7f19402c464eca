/*
 * Keeps secret bytes in a Secret that zeroes them whenever it lets them go, reads such secrets
 * from files or systemd credentials, and masks them out of texts. ReadSecret resolves the source
 * with SecretPath, opens the file and checks it through its descriptor, and reads it into a buffer
 * one byte larger than the limit. It then trims line ends and hands the bytes to a Secret, wiping
 * the read buffer before it is dropped.
 */
#include "delivery/Secret.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "delivery/Destination.h"

namespace kelo::delivery {

namespace {

// Secret files are small; anything larger is not one.
constexpr size_t kMaxSecretBytes = 64 * 1024;

void Wipe(std::string& bytes) {
    // The whole buffer, so that a short string's inline storage goes too.
    sodium_memzero(bytes.data(), bytes.capacity());
    bytes.clear();
}

struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) close(fd);
    }
};

std::string ModeText(mode_t mode) {
    char text[8];
    // Only permission bits are shown, as four octal digits: a mode of 0100644 gives "0644".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The file `source` means, and how to call it in a message.
std::string SecretPath(const std::string& source, std::string& described) {
    if (source.empty()) throw DeliveryError("no secret file given");
    if (source.find('/') != std::string::npos) {
        described = "secret file " + source;
        return source;
    }
    described = "credential " + source;
    // These would name the credential folder or its parent rather than a file in it.
    if (source == "." || source == "..") throw DeliveryError(described + ": not a credential name");
    const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
    if (folder == nullptr || *folder == '\0')
        throw DeliveryError(described +
                            ": CREDENTIALS_DIRECTORY is not set; a name without '/' is a systemd "
                            "credential (LoadCredential=" +
                            source + ":/path/to/file), otherwise give the file's path");
    described += " (" + std::string(folder) + "/" + source + ")";
    return std::string(folder) + "/" + source;
}

}  // namespace

// The argument is copied into bytes_ and then wiped, so the by-value copy handed in does not leave
// the call with the bytes in it.
Secret::Secret(std::string bytes) : bytes_(bytes) {
    Wipe(bytes);
}

Secret::~Secret() {
    Wipe(bytes_);
}

// Moves copy the bytes and wipe the source, leaving it empty.
Secret::Secret(Secret&& other) noexcept : bytes_(other.bytes_) {
    Wipe(other.bytes_);
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        Wipe(bytes_);
        bytes_ = other.bytes_;
        Wipe(other.bytes_);
    }
    return *this;
}

std::string Redact(std::string text, std::initializer_list<std::string_view> secrets) {
    static constexpr std::string_view kMark = "[secret]";
    for (std::string_view secret : secrets) {
        if (secret.empty()) continue;
        // The next search starts past the inserted mark, so a secret that occurs inside "[secret]"
        // is not found again and the loop ends. With "abc", "key=abc abc" gives "key=[secret]
        // [secret]".
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + kMark.size()))
            text.replace(at, secret.size(), kMark);
    }
    return text;
}

Secret ReadSecret(const std::string& source) {
    std::string described;
    const std::string path = SecretPath(source, described);

    // Opened first and checked through the descriptor, so the checks are of
    // the file that is read. O_NONBLOCK keeps a FIFO from hanging the open.
    FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
    if (file.fd < 0) throw DeliveryError(described + ": cannot open: " + std::strerror(errno));
    struct stat info {};
    if (fstat(file.fd, &info) != 0)
        throw DeliveryError(described + ": cannot read: " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) throw DeliveryError(described + ": not a regular file");
    // Group bits are allowed, but any bit for others fails: 0640 passes and 0644 does not.
    if ((info.st_mode & S_IRWXO) != 0)
        throw DeliveryError(described + ": other users have access to it (mode " +
                            ModeText(info.st_mode) +
                            "); allow its owner only (chmod 600), or its owner and the "
                            "service's group (chmod 640)");
    if (static_cast<size_t>(info.st_size) > kMaxSecretBytes)
        throw DeliveryError(described + ": larger than a secret can be (" +
                            std::to_string(kMaxSecretBytes) + " bytes)");

    // One byte over the limit lets the loop notice a file that grew past 64 KiB after fstat. A
    // read of 65,537 bytes is rejected below.
    std::string bytes(kMaxSecretBytes + 1, '\0');
    size_t length = 0;
    while (length < bytes.size()) {
        const ssize_t got = read(file.fd, bytes.data() + length, bytes.size() - length);
        // A read interrupted by a signal is retried; 0 means end of file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            Wipe(bytes);
            throw DeliveryError(described + ": cannot read: " + std::strerror(errno));
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    if (length > kMaxSecretBytes) {
        Wipe(bytes);
        throw DeliveryError(described + ": larger than a secret can be (" +
                            std::to_string(kMaxSecretBytes) + " bytes)");
    }
    // An editor's or echo's final line end is not part of the secret.
    while (length > 0 && (bytes[length - 1] == '\n' || bytes[length - 1] == '\r')) --length;
    if (length == 0) {
        Wipe(bytes);
        throw DeliveryError(described + ": empty");
    }
    Secret secret(std::string(bytes.data(), length));
    Wipe(bytes);
    return secret;
}

}  // namespace kelo::delivery
