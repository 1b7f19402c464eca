// Holding the line against other programs for an exchange or a dialogue.

#include "link/KeloControl.h"
#include "link/LineLock.h"

namespace kelo {

void KeloControl::TakeLine() {
    if (lineHolds_ == 0) {
        const std::string name = comm_->LineName();
        if (!name.empty()) lineLock_ = LineLock::Take(name, lineWaitMs_);
    }
    ++lineHolds_;
}

void KeloControl::LetGoLine() noexcept {
    if (lineHolds_ == 0) return;
    if (--lineHolds_ == 0) lineLock_.reset();
}

void KeloControl::BeginDialogue() {
    if (inDialogue_) return;
    TakeLine();
    inDialogue_ = true;
}

void KeloControl::EndDialogue() noexcept {
    if (!inDialogue_) return;
    inDialogue_ = false;
    LetGoLine();
}

}  // namespace kelo
