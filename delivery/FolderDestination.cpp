/*
 * Writes each batch as a CSV file in a folder. Deliver splits the clockings into pieces of batch_
 * through DeliverInPieces. WriteBatch names each file with NameFor, encodes it and writes it
 * atomically, and any exception makes the whole piece Retry. NameFor scans the folder for names of
 * the expected shape, either to reuse the name a file headed by the same first id already has or
 * to pick a stamp later than every one found.
 */
#include "delivery/FolderDestination.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

#include "delivery/CsvBatch.h"
#include "delivery/DeliverInPieces.h"
#include "delivery/DestinationSetup.h"

namespace kelo::delivery {

namespace {

using Milliseconds = std::chrono::milliseconds;

// "yyyymmddThhmmss.mmmZ"
constexpr size_t kStampLength = 20;
// This is how many hex digits of the id hash a name keeps; IdHash cuts its longer hex text to this
// length.
constexpr size_t kHashLength = 16;
constexpr std::string_view kExtension = ".csv";

// A failed step of writing a batch, with the system's reason.
class WriteFailure : public std::runtime_error {
  public:
    // Takes the errno value the caller saved right after the failing call, before anything else
    // could change errno.
    WriteFailure(const std::string& what, int error)
        : std::runtime_error(what + ": " + std::strerror(error)) {}
};

// Closes the descriptor when it leaves scope, unless fd was set back to -1, as WriteAtomically
// does after closing it itself.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

const FolderSettings& Checked(const FolderSettings& settings) {
    ThrowProblems(SettingsProblems(settings));
    struct stat info {};
    // stat follows symbolic links, so a link to a folder is accepted as the folder.
    if (stat(settings.folder.c_str(), &info) != 0)
        throw DeliveryError("push \"" + settings.name + "\": folder " + settings.folder + ": " +
                            std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw DeliveryError("push \"" + settings.name + "\": folder " + settings.folder +
                            " is not a folder");
    return settings;
}

// A short hash of the id: the same id, the same text, on every run.
std::string IdHash(const std::string& id) {
    // sodium_init returns 1 when libsodium is already initialised, so only a negative result is an
    // error and the call can repeat for each name.
    if (sodium_init() < 0) throw DeliveryError("libsodium could not be initialised");
    unsigned char hash[crypto_generichash_BYTES_MIN];
    // The hash is unkeyed, so the same id gives the same name on every run and machine.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(id.data()),
                       id.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return std::string(hex, kHashLength);
}

std::string FormatStamp(Milliseconds sinceEpoch) {
    // Whole seconds go to gmtime_r and the remainder becomes the milliseconds: 1500 ms gives
    // "...T000001.500Z".
    const std::time_t seconds = static_cast<std::time_t>(sinceEpoch.count() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];  // room for any int the compiler can imagine
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(sinceEpoch.count() % 1000));
    return text;
}

std::optional<Milliseconds> ParseStamp(std::string_view text) {
    // Only names in the shape that FormatStamp writes parse; anything else is not a stamp and is
    // skipped by NameFor.
    static constexpr std::string_view kShape = "ddddddddTdddddd.dddZ";
    if (text.size() != kShape.size()) return std::nullopt;
    for (size_t i = 0; i < kShape.size(); ++i)
        if (kShape[i] == 'd' ? (text[i] < '0' || text[i] > '9') : text[i] != kShape[i])
            return std::nullopt;
    const auto number = [&](size_t at, size_t length) {
        int value = 0;
        // The shape check has already proven these are digits, so each step adds 0 to 9.
        for (size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    std::tm utc{};
    utc.tm_year = number(0, 4) - 1900;
    utc.tm_mon = number(4, 2) - 1;
    utc.tm_mday = number(6, 2);
    utc.tm_hour = number(9, 2);
    utc.tm_min = number(11, 2);
    utc.tm_sec = number(13, 2);
    // timegm reads the fields as UTC, the reverse of gmtime_r in FormatStamp, so a parsed stamp
    // compares directly with one made from the clock.
    return Milliseconds(static_cast<int64_t>(timegm(&utc)) * 1000 + number(16, 3));
}

void WriteAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t wrote = write(fd, bytes.data(), bytes.size());
        // A write interrupted by a signal is tried again; a short write loops on with the
        // remaining bytes.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) throw WriteFailure("cannot write " + path, errno);
        bytes.remove_prefix(static_cast<size_t>(wrote));
    }
}

// `bytes` as the file `name` in `folder`, whole or not at all, and on disk
// when this returns.
void WriteAtomically(const std::string& folder, const std::string& name, std::string_view bytes) {
    const std::string path = folder + "/" + name;
    // The leading dot hides the temporary file, and its ".tmp" ending keeps it out of NameFor's
    // scan.
    const std::string temporary = folder + "/." + name + ".tmp";
    try {
        Descriptor file{
            open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640)};
        if (file.fd < 0) throw WriteFailure("cannot create " + temporary, errno);
        WriteAll(file.fd, bytes, temporary);
        // The data is synced before the rename, so the final name never points at contents not yet
        // on disk.
        if (fsync(file.fd) != 0) throw WriteFailure("cannot sync " + temporary, errno);
        const int closing = close(file.fd);
        // fd is cleared before the result is checked, so Descriptor never closes it a second time.
        file.fd = -1;
        if (closing != 0) throw WriteFailure("cannot close " + temporary, errno);
        if (rename(temporary.c_str(), path.c_str()) != 0)
            throw WriteFailure("cannot rename " + temporary + " to " + name, errno);
    } catch (const WriteFailure&) {
        // On any failure the temporary file is removed and the failure rethrown, for WriteBatch to
        // turn into Retry.
        unlink(temporary.c_str());
        throw;
    }
    // The rename itself is on disk only once the folder is.
    Descriptor directory{open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // A failure after the rename still becomes Retry. The next attempt finds the file by its hash
    // and rewrites it under the same name.
    if (directory.fd < 0) throw WriteFailure("cannot open " + folder, errno);
    if (fsync(directory.fd) != 0) throw WriteFailure("cannot sync " + folder, errno);
}

}  // namespace

// Checked runs before folder_ is copied, so a bad setting throws before anything is stored.
// Trailing slashes are then trimmed, but a lone "/" is kept.
FolderDestination::FolderDestination(const FolderSettings& settings, Clock now)
    : folder_(Checked(settings).folder),
      prefix_(settings.prefix),
      batch_(settings.batch),
      now_(std::move(now)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

std::vector<Outcome> FolderDestination::Deliver(std::span<const Clocking> clockings) {
    // Each piece of up to batch_ clockings becomes one file.
    return DeliverInPieces(clockings, batch_,
                           [this](std::span<const Clocking> batch) { return WriteBatch(batch); });
}

std::string FolderDestination::NameFor(const std::string& firstId) const {
    const std::string hash = IdHash(firstId);
    const std::string lead = prefix_ + "-";
    // Names of any other length cannot be this prefix's files: prefix "p" gives 2 + 20 + 1 + 16 +
    // 4 = 43 characters.
    const size_t length = lead.size() + kStampLength + 1 + kHashLength + kExtension.size();
    std::optional<Milliseconds> latest;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder_, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.size() != length || !name.starts_with(lead) || !name.ends_with(kExtension) ||
            name[lead.size() + kStampLength] != '-')
            continue;
        const auto stamp = ParseStamp(std::string_view(name).substr(lead.size(), kStampLength));
        if (!stamp) continue;
        // A name headed by the same first id is reused whatever its stamp, so the rewritten file
        // keeps its place in sort order.
        if (name.compare(lead.size() + kStampLength + 1, kHashLength, hash) == 0) return name;
        // latest holds the largest stamp among the other matching names.
        latest = std::max(latest.value_or(*stamp), *stamp);
    }
    if (error) throw WriteFailure("cannot read the folder " + folder_, error.value());
    Milliseconds stamp = std::chrono::duration_cast<Milliseconds>(now_().time_since_epoch());
    // Example: the clock says 10:00:00.000 but a file stamped 10:00:05.000 exists, so the new name
    // takes 10:00:05.001.
    if (latest && stamp <= *latest) stamp = *latest + Milliseconds(1);
    return lead + FormatStamp(stamp) + "-" + hash + std::string(kExtension);
}

std::vector<Outcome> FolderDestination::WriteBatch(std::span<const Clocking> batch) {
    try {
        // The file is named after the first clocking's id, so a resent piece starting at the same
        // clocking lands on the same file.
        WriteAtomically(folder_, NameFor(batch.front().id), EncodeCsvBatch(batch));
    } catch (const std::exception& e) {
        // Any failure, whether reading the folder, hashing or writing, makes the whole piece Retry
        // with that reason, since the file holds all of it or none.
        return std::vector<Outcome>(batch.size(), Outcome::Retry(e.what()));
    }
    return std::vector<Outcome>(batch.size(), Outcome::Delivered());
}

}  // namespace kelo::delivery
