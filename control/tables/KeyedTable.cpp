/*
 * Carries every exchange a table has with the terminal through the owning control. Fetch sends a
 * query letter and hands back the answer, Acknowledge follows an answer the table has taken, and
 * Transfer sends a table as a run of blocks while the line is held. Failures go into the control's
 * ErrorCode.
 */
#include "tables/KeyedTable.h"

#include "link/KeloControl.h"

namespace kelo {

std::optional<std::string> TableTransfer::Fetch(const std::string& letter) {
    CommandResult result = Owner()->SendCommand(letter, "");
    if (!result.Success) {
        SetErrorCode(result.Code);
        return std::nullopt;
    }
    return std::move(result.Answer);
}

void TableTransfer::Acknowledge() {
    Owner()->SendCommand("~", "");
}

bool TableTransfer::Transfer(const std::string& letter, const std::vector<std::string>& blocks) {
    auto owner = Owner();
    // Every block to the end signal, with no other program in between.
    HeldLine held(*owner);
    for (size_t i = 0; i < blocks.size(); ++i) {
        CommandResult result = owner->SendCommand(i == 0 ? letter : "|", blocks[i]);
        if (!result.Success) {
            owner->SetErrorCode(result.Code);
            return false;
        }
    }
    // The end signal's own result is not checked; ErrorCode becomes 0 after it whatever that
    // result is.
    owner->SendCommand("<", "");
    owner->SetErrorCode(code::Ok);
    return true;
}

void TableTransfer::SetErrorCode(int32_t code) {
    Owner()->SetErrorCode(code);
}

}  // namespace kelo
