#pragma once
// A control wired to a scripted line and a host that records what the
// control tells it. The line stays reachable through `line`.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedLine.h"
#include "link/Frame.h"
#include "link/KeloControl.h"

namespace kelo::test {

class RecordingHost : public ControlHost {
  public:
    bool UserMode() const override { return userMode; }
    void PropertyChanged(const std::string& name) override { changed.push_back(name); }
    void InitProperties() override { ++initEvents; }
    void ScaningDevice(int16_t baud, ParityType parity) override {
        scans.emplace_back(baud, parity);
        if (onScan) onScan();
    }
    void DoEvents() override { ++yields; }

    bool userMode = true;
    std::vector<std::string> changed;
    int initEvents = 0;
    std::vector<std::pair<int16_t, ParityType>> scans;
    std::function<void()> onScan;
    int yields = 0;
};

struct ControlOnScript {
    ControlOnScript() {
        auto owned = std::make_unique<ScriptedLine>();
        line = owned.get();
        host = std::make_shared<RecordingHost>();
        control = KeloControl::Create(host, std::move(owned));
        MemoryPropertyBag bag;
        control->ReadProperties(bag);  // links the children
    }

    // The terminal answers query `letter` of terminal `id` with `data`, and
    // the computer acknowledges.
    void AnswerQuery(char letter, const std::string& data, int id = 0) {
        line->Expect({'\x05', static_cast<char>('0' + id), letter})
            .Reply(EncodeFrame(data), 5)
            .Expect("\x06");
    }
    // The terminal accepts a write of `parameter` with `letter`; the computer
    // ends it with EOT when `ended`.
    void AcceptWrite(char letter, const std::string& parameter, bool ended = true, int id = 0) {
        line->Expect({'\x05', static_cast<char>('0' + id), letter})
            .Reply("\x06", 5)
            .Expect(EncodeFrame(parameter))
            .Reply("\x06", 5);
        if (ended) line->Expect("\x04");
    }

    ScriptedLine* line;
    std::shared_ptr<RecordingHost> host;
    std::shared_ptr<KeloControl> control;
};

}  // namespace kelo::test
