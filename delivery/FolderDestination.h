#pragma once
// A CSV file per batch (CsvBatch.h) in a folder, for payroll systems that
// import files. A file appears whole or not at all: it is written under a
// hidden temporary name, synced, renamed, and the folder synced.
//
// Names are PREFIX-yyyymmddThhmmss.mmmZ-HASH.csv: the time of writing (UTC,
// made later than every such name already in the folder, so the names sort
// in delivery order even if the clock steps back) and a hash of the batch's
// first clocking id. A batch whose first clocking already heads a file in
// the folder (it was written, then the pusher stopped before its cursor
// moved) replaces that file under the same name rather than adding a second.
// An importer that moves files away and later sees one again recognises the
// clockings by id.

#include <chrono>
#include <functional>

#include "delivery/Destination.h"
#include "delivery/Settings.h"

namespace kelo::delivery {

class FolderDestination : public Destination {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Raises DeliveryError when the settings do not hold or the folder is
    // not a folder.
    explicit FolderDestination(const FolderSettings& settings,
                               Clock now = &std::chrono::system_clock::now);

    std::size_t BatchLimit() const override { return batch_; }
    std::vector<Outcome> Deliver(std::span<const Clocking> clockings) override;

  private:
    std::vector<Outcome> WriteBatch(std::span<const Clocking> batch);
    std::string NameFor(const std::string& firstId) const;

    std::string folder_;
    std::string prefix_;
    std::size_t batch_;
    Clock now_;
};

}  // namespace kelo::delivery
