/*
 * Keeps integer properties in a map where writing a property's default removes it, so only values
 * that differ from their defaults are held. The file-backed bag fills that map from "Name=Value"
 * lines when it is made, and Save writes the whole map back through a temporary file that is then
 * renamed over the real one.
 */
#include "link/PropertyBag.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "common/KeloError.h"

namespace kelo {

int32_t MemoryPropertyBag::ReadProperty(const std::string& name, int32_t defaultValue) {
    auto it = values_.find(name);
    return it == values_.end() ? defaultValue : it->second;
}

void MemoryPropertyBag::WriteProperty(const std::string& name, int32_t value,
                                      int32_t defaultValue) {
    // A later read with the same default still gets this value back, so dropping it loses nothing.
    if (value == defaultValue)
        values_.erase(name);
    else
        values_[name] = value;
}

FilePropertyBag::FilePropertyBag(std::filesystem::path path) : path_(std::move(path)) {
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        // Lines without '=' or with an empty name are skipped; a name seen twice keeps its last
        // value.
        if (eq == std::string::npos || eq == 0) continue;
        try {
            size_t used = 0;
            long v = std::stol(line.substr(eq + 1), &used);
            if (v < INT32_MIN || v > INT32_MAX) continue;
            // The default passed always differs from v (1 for 0, else 0), so every parsed value is
            // kept; "Speed=0" stores 0 rather than being dropped.
            WriteProperty(line.substr(0, eq), static_cast<int32_t>(v), v == 0 ? 1 : 0);
        } catch (const std::exception&) {
            // A damaged line is skipped; its property takes its default.
        }
    }
}

void FilePropertyBag::Save() const {
    auto tmp = path_;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (const auto& [name, value] : Values()) out << name << '=' << value << '\n';
        out.flush();
        if (!out)
            Raise(err::FileAccess, "cannot write " + tmp.string() + ": " + std::strerror(errno));
    }
    std::error_code ec;
    // Runs only after the temporary file was fully written and checked.
    std::filesystem::rename(tmp, path_, ec);
    if (ec) Raise(err::FileAccess, "cannot write " + path_.string() + ": " + ec.message());
}

}  // namespace kelo
