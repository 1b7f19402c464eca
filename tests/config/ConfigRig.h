#pragma once
// A control on a scripted line, its children linked, and a host that records
// the scan events and can act from inside them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ErrorChecks.h"
#include "ScriptedLine.h"
#include "common/KeloError.h"
#include "config/clsConfig.h"
#include "link/Frame.h"
#include "link/KeloControl.h"

namespace kelo::test {

class ScanHost : public ControlHost {
  public:
    void PropertyChanged(const std::string& name) override { changed.push_back(name); }
    void ScaningDevice(int16_t baud, ParityType parity) override {
        events.emplace_back(baud, parity);
        if (onEvent) onEvent();
    }
    void DoEvents() override { ++yields; }

    std::vector<std::pair<int16_t, ParityType>> events;
    std::function<void()> onEvent;
    std::vector<std::string> changed;
    int yields = 0;
};

struct ConfigRig {
    ConfigRig() {
        auto owned = std::make_unique<ScriptedLine>();
        line = owned.get();
        host = std::make_shared<ScanHost>();
        control = KeloControl::Create(host, std::move(owned));
        MemoryPropertyBag bag;  // a loaded control: 9600 baud, odd parity, terminal 0
        control->ReadProperties(bag);
        config = control->Config();
    }

    // Terminal `id` answers the configuration query with `record`.
    void AnswerRecord(const std::string& record, int id = 0) {
        // A frame with no data is STX, ETX and its check character.
        const std::string frame =
            record.empty() ? std::string("\x02\x03\x01") : EncodeFrame(record);
        line->Expect({ctl::ENQ, AddressChar(id), 'M'}).Reply(frame, 5).Expect("\x06");
    }
    // Terminal `id` is asked for its configuration and stays silent.
    void Silent(int id = 0) { line->Expect({ctl::ENQ, AddressChar(id), 'M'}).Expect("\x06"); }
    // Terminal `id` takes (verdict ACK) or refuses (NAK) the record; EOT ends it.
    void AnswerWrite(const std::string& record, bool accept, int id = 0) {
        line->Expect({ctl::ENQ, AddressChar(id), 'P'})
            .Reply("\x06", 5)
            .Expect(EncodeFrame(record))
            .Reply(accept ? "\x06" : "\x15", 5)
            .Expect("\x04");
    }
    bool ScriptMet() const { return line->Mismatches().empty() && line->UnusedSteps() == 0; }

    ScriptedLine* line;
    std::shared_ptr<ScanHost> host;
    std::shared_ptr<KeloControl> control;
    std::shared_ptr<clsConfig> config;
};

}  // namespace kelo::test
