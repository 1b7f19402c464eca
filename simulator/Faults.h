#pragma once
// Faults on demand: a plan of rules that spoil the terminal's replies or make
// it refuse data frames. Each rule picks the replies it hits by their
// number (counted among the replies it can hit) or at random; the random
// choices come from the plan's seed, so a run repeats exactly.

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::sim {

enum class FaultKind {
    BadBlockCheck,  // a reply frame with a wrong block check character
    Drop,           // a reply never sent
    Split,          // a reply sent in pieces with gaps between them
    Delay,          // a reply sent late
    Refuse,         // a sound data frame (or, given letter=D, the erase) answered with NAK
                    // and not applied
    StrayBytes,     // bytes sent before a reply frame's STX
    ParityError,    // the computer's port reports a receive parity error
};

struct FaultRule {
    FaultKind kind = FaultKind::Drop;
    // The replies (data frames, for Refuse) that the rule hits, numbered from
    // 1 among those it can hit; empty: every one, each with `probability`.
    std::vector<int> at;
    double probability = 1.0;
    // Only within the dialogue of this command letter (0: any). A download's
    // later blocks belong to its "I" or "L", a table's "|" frames to its "U",
    // "V" or "K".
    char letter = 0;
    double ms = 0;                               // Delay: the extra wait; Split: each gap
    int pieces = 2;                              // Split: how many pieces
    std::string bytes = std::string(1, '\xFF');  // StrayBytes

    // Parses "kind[:key=value,...]": kinds bcc, drop, split, delay, refuse,
    // stray, parity; keys at=N[+N...], p=probability, letter=X, ms=N,
    // pieces=N, bytes=hex. Raises std::invalid_argument on anything else.
    static FaultRule Parse(const std::string& text);
};

// A reply, or a piece of one, ready for a transport.
struct ReplyPiece {
    // Before the first piece: from the arrival of the byte that caused the
    // reply; before a later piece: from the end of the previous piece.
    double delayMs = 0;
    std::string bytes;
    bool parityError = false;  // the computer's port flags this piece
};

class FaultPlan {
  public:
    explicit FaultPlan(uint64_t seed = 1) : rng_(seed) {}

    void Add(FaultRule rule) { rules_.push_back({std::move(rule), 0}); }
    void Add(const std::string& text) { Add(FaultRule::Parse(text)); }
    void Clear() { rules_.clear(); }
    void Reseed(uint64_t seed) { rng_ = seed; }
    bool Empty() const { return rules_.empty(); }
    // How often rules of this kind have struck.
    int Hits(FaultKind kind) const;

    // Whether a sound data frame of the dialogue `letter` is to be refused.
    bool RefuseFrame(char letter);
    // Whether the erase ("D") is to be refused: only rules given for its
    // letter (refuse:letter=D) refuse it.
    bool RefuseErase();
    // A reply of the dialogue `letter`, after `turnaroundMs`, as the rules
    // leave it: nothing (dropped), one piece, or several.
    std::vector<ReplyPiece> Shape(const std::string& reply, char letter, double turnaroundMs);

  private:
    struct Active {
        FaultRule rule;
        int seen;
    };
    bool Strikes(Active& a, char letter);
    double NextUnit();

    std::vector<Active> rules_;
    std::vector<std::pair<FaultKind, int>> hits_;
    uint64_t rng_;
};

}  // namespace kelo::sim
