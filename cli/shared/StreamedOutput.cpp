/*
 * Gathers rows into one string and passes it on each time it reaches kBlock bytes, either to an
 * OutputFile or to the given stream. Finish sends the rest, then commits the file or flushes the
 * stream.
 */
#include "shared/StreamedOutput.h"

#include <ostream>

#include "shared/OutputFile.h"

namespace kelo::cli {

StreamedOutput::StreamedOutput(const std::string& path, std::ostream& out) : out_(out) {
    if (!path.empty() && path != "-") file_ = std::make_unique<OutputFile>(path, false);
    // The extra quarter lets the row that carries the buffer past kBlock usually fit without a
    // reallocation before Send empties it.
    buffer_.reserve(kBlock + kBlock / 4);
}

StreamedOutput::~StreamedOutput() = default;

void StreamedOutput::Send() {
    if (file_) {
        file_->WritePart(buffer_);
    } else {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        // A failed write is raised at once rather than left for Finish to find.
        if (!out_) throw FileError("standard output: write failed");
    }
    buffer_.clear();
}

void StreamedOutput::Finish() {
    Send();
    if (file_) {
        file_->Commit({});
        file_.reset();
    } else {
        out_.flush();
        if (!out_) throw FileError("standard output: write failed");
    }
}

}  // namespace kelo::cli
