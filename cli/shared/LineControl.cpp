/*
 * Builds a KeloControl on a stack of ports. The base is the port the caller passes, or else a
 * NamedSerialPort. A TraceSerialPort is added when --trace is set, and a CountingSerialPort
 * always. The result keeps a raw pointer to the counting port, which the control owns. Once the
 * empty properties are loaded, the device or port, speed, parity and wait are set from the
 * options.
 */
#include "shared/LineControl.h"

#include "link/KeloControl.h"
#include "link/LineSettings.h"
#include "link/NamedSerialPort.h"
#include "link/PropertyBag.h"
#include "shared/CountingSerialPort.h"
#include "shared/LinkOptions.h"
#include "shared/TraceSerialPort.h"

namespace kelo::cli {

LineControl OpenLineControl(const LinkOptions& options, std::shared_ptr<ControlHost> host,
                            std::unique_ptr<SerialPort> comm, std::ostream& trace) {
    // Stays null when the caller supplied `comm`, so the device and port options are then left
    // alone.
    NamedSerialPort* named = nullptr;
    if (!comm) {
        auto port = std::make_unique<NamedSerialPort>();
        named = port.get();
        comm = std::move(port);
    }
    if (options.trace)
        comm = std::make_unique<TraceSerialPort>(std::move(comm), trace, [named] {
            return named ? named->DevicePath() : std::string();
        });
    auto counting = std::make_unique<CountingSerialPort>(std::move(comm));
    LineControl line;
    // Taken before the move, while `counting` still holds the port.
    line.counting = counting.get();
    line.control = KeloControl::Create(std::move(host), std::move(counting));
    KeloControl& control = *line.control;
    // Loading (empty) saved properties links the child objects to the control.
    MemoryPropertyBag bag;
    control.ReadProperties(bag);
    if (named && !options.device.empty()) {
        named->SetDevicePath(options.device);
    } else if (named) {
        control.SetCommPort(static_cast<int16_t>(options.port));
    }
    control.SetBaudRate(static_cast<int16_t>(options.baud));
    const ParityEntry* parity = FindParity(options.parity);
    // An unknown parity name falls back to odd.
    control.SetParityMode(parity ? parity->type : ParityType::Odd);
    // Seconds to milliseconds: 30 becomes 30000.
    control.SetLineWaitMs(options.waitSeconds * 1000.0);
    return line;
}

}  // namespace kelo::cli
