/*
 * Parses fault rules written as kind:key=value,... and applies them to the simulated terminal's
 * replies. Each active rule counts the frames it has seen and strikes either on listed 1-based
 * occurrences or by probability, using a splitmix64 stream; a rule may be limited to one command
 * letter. Strikes are tallied per kind for Hits. RefuseFrame and RefuseErase look only at Refuse
 * rules, while Shape applies the other kinds to a reply and cuts it into timed pieces.
 */
#include "simulator/Faults.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "link/Frame.h"

namespace kelo::sim {

namespace {

// Every parse error quotes the whole rule text together with the reason.
[[noreturn]] void Bad(const std::string& text, const std::string& why) {
    throw std::invalid_argument("fault \"" + text + "\": " + why);
}

// The whole value must parse, so "3x" fails because only one character was used. The
// invalid_argument thrown by Bad is itself a logic_error and is caught below, which throws it
// again with the same message.
double Number(const std::string& text, const std::string& value) {
    try {
        size_t used = 0;
        double d = std::stod(value, &used);
        if (used != value.size()) Bad(text, "\"" + value + "\" is not a number");
        return d;
    } catch (const std::logic_error&) {
        Bad(text, "\"" + value + "\" is not a number");
    }
}

bool IsFrame(const std::string& reply) {
    // A frame starts with STX and has ETX second to last; its last byte is the block check that
    // the bcc fault flips.
    return reply.size() >= 3 && reply[0] == ctl::STX && reply[reply.size() - 2] == ctl::ETX;
}

}  // namespace

FaultRule FaultRule::Parse(const std::string& text) {
    FaultRule rule;
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    if (kind == "bcc")
        rule.kind = FaultKind::BadBlockCheck;
    else if (kind == "drop")
        rule.kind = FaultKind::Drop;
    else if (kind == "split")
        rule.kind = FaultKind::Split;
    else if (kind == "delay")
        rule.kind = FaultKind::Delay;
    else if (kind == "refuse")
        rule.kind = FaultKind::Refuse;
    else if (kind == "stray")
        rule.kind = FaultKind::StrayBytes;
    else if (kind == "parity")
        rule.kind = FaultKind::ParityError;
    else
        Bad(text, "unknown kind \"" + kind + "\"");
    // A rule with no colon is only a kind and keeps the default settings.
    if (colon == std::string::npos) return rule;

    std::istringstream in(text.substr(colon + 1));
    std::string item;
    // If a key repeats, the later value wins for scalars, while "at" lists add to each other.
    while (std::getline(in, item, ',')) {
        const size_t eq = item.find('=');
        if (eq == std::string::npos) Bad(text, "\"" + item + "\" is not key=value");
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "at") {
            std::istringstream list(value);
            std::string n;
            // "at=2+5" strikes on the second and fifth matching frame; "1.5" and "0" are rejected.
            while (std::getline(list, n, '+')) {
                double d = Number(text, n);
                if (d < 1 || d != static_cast<int>(d)) Bad(text, "at counts from 1");
                rule.at.push_back(static_cast<int>(d));
            }
        } else if (key == "p") {
            rule.probability = Number(text, value);
            if (rule.probability < 0 || rule.probability > 1) Bad(text, "p must be 0 to 1");
        } else if (key == "letter") {
            if (value.size() != 1) Bad(text, "letter takes one character");
            rule.letter = value[0];
        } else if (key == "ms") {
            rule.ms = Number(text, value);
            if (rule.ms < 0) Bad(text, "ms must not be negative");
        } else if (key == "pieces") {
            double d = Number(text, value);
            if (d < 2 || d > 1000 || d != static_cast<int>(d))
                Bad(text, "pieces must be 2 or more");
            rule.pieces = static_cast<int>(d);
        } else if (key == "bytes") {
            // Each pair is one byte, so "a1b2" gives 0xA1 then 0xB2.
            if (value.empty() || value.size() % 2 != 0) Bad(text, "bytes takes hex pairs");
            rule.bytes.clear();
            for (size_t i = 0; i < value.size(); i += 2) {
                try {
                    size_t used = 0;
                    int b = std::stoi(value.substr(i, 2), &used, 16);
                    // A pair such as "0x" parses only one character and is rejected.
                    if (used != 2) Bad(text, "bytes takes hex pairs");
                    rule.bytes += static_cast<char>(b);
                } catch (const std::logic_error&) {
                    Bad(text, "bytes takes hex pairs");
                }
            }
        } else {
            Bad(text, "unknown key \"" + key + "\"");
        }
    }
    return rule;
}

int FaultPlan::Hits(FaultKind kind) const {
    int n = 0;
    // hits_ holds one entry per kind, because Strikes adds an entry only when that kind is
    // missing.
    for (const auto& [k, count] : hits_)
        if (k == kind) n += count;
    return n;
}

double FaultPlan::NextUnit() {
    // splitmix64: the same numbers on every platform and library.
    uint64_t z = (rng_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits are scaled to a value from 0 up to, but not including, 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

bool FaultPlan::Strikes(Active& a, char letter) {
    // Frames with another letter return before the count advances, so "seen" counts only matching
    // frames, from 1.
    if (a.rule.letter != 0 && a.rule.letter != letter) return false;
    ++a.seen;
    bool strike;
    // Listed occurrences take precedence over the probability. A probability of 1 or more strikes
    // without drawing a number.
    if (!a.rule.at.empty())
        strike = std::find(a.rule.at.begin(), a.rule.at.end(), a.seen) != a.rule.at.end();
    else
        strike = a.rule.probability >= 1.0 || NextUnit() < a.rule.probability;
    if (strike) {
        auto it = std::find_if(hits_.begin(), hits_.end(),
                               [&](const auto& h) { return h.first == a.rule.kind; });
        if (it == hits_.end())
            hits_.emplace_back(a.rule.kind, 1);
        else
            ++it->second;
    }
    return strike;
}

bool FaultPlan::RefuseFrame(char letter) {
    bool refuse = false;
    for (auto& a : rules_)
        if (a.rule.kind == FaultKind::Refuse && Strikes(a, letter)) refuse = true;
    return refuse;
}

bool FaultPlan::RefuseErase() {
    bool refuse = false;
    for (auto& a : rules_)
        if (a.rule.kind == FaultKind::Refuse && a.rule.letter == 'D' && Strikes(a, 'D'))
            refuse = true;
    return refuse;
}

std::vector<ReplyPiece> FaultPlan::Shape(const std::string& reply, char letter,
                                         double turnaroundMs) {
    std::string bytes = reply;
    double delay = turnaroundMs;
    bool parity = false;
    int pieces = 1;
    double gap = 0;
    bool drop = false;
    // Decided on the reply as given, so bcc and stray faults touch only framed replies.
    const bool frame = IsFrame(reply);
    // Rules apply in order. If several Split rules strike, the last one sets pieces and gap, and
    // stray bytes added earlier count in the split.
    for (auto& a : rules_) {
        switch (a.rule.kind) {
            case FaultKind::Drop:
                if (Strikes(a, letter)) drop = true;
                break;
            case FaultKind::BadBlockCheck:
                if (frame && Strikes(a, letter))
                    bytes.back() = static_cast<char>(bytes.back() ^ 0x01);
                break;
            case FaultKind::StrayBytes:
                if (frame && Strikes(a, letter)) bytes = a.rule.bytes + bytes;
                break;
            case FaultKind::Delay:
                if (Strikes(a, letter)) delay += a.rule.ms;
                break;
            case FaultKind::Split:
                if (bytes.size() > 1 && Strikes(a, letter)) {
                    pieces = a.rule.pieces;
                    gap = a.rule.ms;
                }
                break;
            case FaultKind::ParityError:
                if (Strikes(a, letter)) parity = true;
                break;
            case FaultKind::Refuse:
                break;
        }
    }
    // A dropped or empty reply produces no pieces at all.
    if (drop || bytes.empty()) return {};
    std::vector<ReplyPiece> out;
    // Pieces are capped at the byte count, so none is empty.
    pieces = std::min<int>(pieces, static_cast<int>(bytes.size()));
    size_t from = 0;
    for (int i = 0; i < pieces; ++i) {
        // Ten bytes in three pieces cut at 3, 6 and 10, giving lengths 3, 3 and 4. The first piece
        // waits the turnaround plus any delay, and each later piece waits the gap; only the first
        // piece carries the parity mark.
        size_t to = bytes.size() * static_cast<size_t>(i + 1) / static_cast<size_t>(pieces);
        out.push_back({i == 0 ? delay : gap, bytes.substr(from, to - from), parity && i == 0});
        from = to;
    }
    return out;
}

}  // namespace kelo::sim
