// Reset ("R", with its own short exchange) and the key test ("F").

#include <cmath>

#include "common/KeloError.h"
#include "link/Frame.h"
#include "link/KeloControl.h"
#include "link/internal/LineWaits.h"

namespace kelo {

bool KeloControl::Reset() {
    HeldLine held(*this);
    comm_->SetSettings(SettingsText());
    detail::ExchangeFlags::Clear();
    detail::LineWaits line(*comm_, std::nearbyint(ReplyTimeoutMs(baudRate_)));
    line.Open();
    line.Write(std::string{ctl::ENQ, AddressChar(id_), 'R'});
    line.Drain();
    line.SingleReply();  // any reply will do, a NAK included
    line.Close();
    if (detail::ExchangeFlags::timedOut) {
        SetErrorCode(code::TimedOut);
        return false;
    }
    SendCommand("~", "");
    return true;
}

bool KeloControl::SetKey(int16_t Key) {
    if (Key < 0 || Key > 7) Raise(err::MistakeValue);
    CommandResult r = SendCommand("F", std::to_string(Key));
    if (r.Success) return true;
    SetErrorCode(r.Code);
    return false;
}

}  // namespace kelo
