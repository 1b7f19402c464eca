#pragma once
// A serial port that reports every byte each way, with a timestamp, in hex
// and as printable characters, and passes everything on to the port it
// wraps. What goes out is marked ">", what comes in "<"; port operations
// (open, close, settings, line events) are marked "#".

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "shared/ForwardingSerialPort.h"

namespace kelo::cli {

class TraceSerialPort : public ForwardingSerialPort {
  public:
    // `device` names what the port opens, for the trace of each open.
    TraceSerialPort(std::unique_ptr<SerialPort> inner, std::ostream& out,
                    std::function<std::string()> device = {});

    void SetSettings(const std::string& settings) override;
    void SetPortOpen(bool open) override;
    void Output(const std::string& bytes) override;
    std::string Input() override;

  protected:
    void OnInnerComm() override;

  private:
    void Note(const std::string& text);
    void Bytes(char direction, const std::string& bytes);

    std::ostream& out_;
    std::function<std::string()> device_;
};

// One trace line's body: up to 16 bytes as hex, padded, then the printable
// characters with "." for the others. Exposed for tests.
std::string HexAndText(const std::string& bytes);

}  // namespace kelo::cli
