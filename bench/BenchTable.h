/*
 * Collects benchmark rows in one static list through Add, and Print writes them as a
 * pipe-separated table whose columns widen to their longest entry.
 */
#pragma once
// The table every benchmark program prints: one row per measure with its
// result, its target and whether the target was met. Reports only.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kelo::bench {

struct Row {
    std::string measure, result, target, verdict;
};

inline std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

// Formats up to three doubles with f; output longer than 159 characters is cut off.
inline std::string Fmt(const char* f, double a, double b = 0, double c = 0) {
    char buf[160];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

inline void Add(std::string measure, std::string result, std::string target = "",
                std::optional<bool> met = std::nullopt) {
    // With no verdict the column stays empty. false gives "NOT MET", whose seven characters set
    // Print's %-7s width and the nine dashes of its separator.
    Rows().push_back({std::move(measure), std::move(result), std::move(target),
                      met ? (*met ? "met" : "NOT MET") : ""});
}

inline void Print() {
    // The minimum widths are the lengths of the headings "measure", "result" and "target".
    size_t w[3] = {7, 6, 6};
    for (const Row& r : Rows()) {
        w[0] = std::max(w[0], r.measure.size());
        w[1] = std::max(w[1], r.result.size());
        w[2] = std::max(w[2], r.target.size());
    }
    auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d) {
        std::printf("| %-*s | %-*s | %-*s | %-7s |\n", static_cast<int>(w[0]), a.c_str(),
                    static_cast<int>(w[1]), b.c_str(), static_cast<int>(w[2]), c.c_str(),
                    d.c_str());
    };
    line("measure", "result", "target", "");
    std::printf("|%s|%s|%s|---------|\n", std::string(w[0] + 2, '-').c_str(),
                std::string(w[1] + 2, '-').c_str(), std::string(w[2] + 2, '-').c_str());
    for (const Row& r : Rows()) line(r.measure, r.result, r.target, r.verdict);
}

}  // namespace kelo::bench
