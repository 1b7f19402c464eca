#pragma once
// ERPNext / Frappe HR: one call of its check-in method per clocking, with
// the card (or employee number), the time "YYYY-MM-DD HH:MM:SS" in the
// site's zone, the terminal's name as device_id and IN/OUT when known.
// ErpnextAnswer.h says how the answers are read.

#include "delivery/Destination.h"
#include "delivery/HttpsClient.h"
#include "delivery/Secret.h"
#include "delivery/Settings.h"

namespace kelo::delivery {

class ErpnextDestination : public Destination {
  public:
    // Reads the token; raises DeliveryError when the settings or the token
    // cannot be used.
    explicit ErpnextDestination(const ErpnextSettings& settings);

    std::size_t BatchLimit() const override { return batch_; }
    std::vector<Outcome> Deliver(std::span<const Clocking> clockings) override;

  private:
    Outcome DeliverOne(const Clocking& clocking);

    std::string endpoint_;
    EmployeeMatch match_;
    std::string employeeFieldname_;
    std::size_t batch_;
    Secret token_;
    HttpsClient client_;
};

// The method's time text "YYYY-MM-DD HH:MM:SS" for a "yyyy-mm-ddThh:mm:ss";
// "" when `timestamp` is not one.
std::string ErpnextTimestamp(const std::string& timestamp);

}  // namespace kelo::delivery
