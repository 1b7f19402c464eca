#pragma once
// The control of one line, made the same way for every command that talks to
// terminals, `kelo collect` included: the device or the port number, --trace,
// the speed and parity, and how long to wait for another program to let go
// of the line (--wait).

#include <iosfwd>
#include <memory>

namespace kelo {
class ControlHost;
class KeloControl;
class SerialPort;
}  // namespace kelo

namespace kelo::cli {

class CountingSerialPort;
struct LinkOptions;

struct LineControl {
    std::shared_ptr<KeloControl> control;
    CountingSerialPort* counting = nullptr;  // the bytes each way; owned by the control
};

// A control on `comm`, or, when that is null, on the device `options.device`
// names (the port number `options.port` when it is empty). The trace, when
// asked for, goes to `trace`. Raises what the serial component raises for a
// port number or settings it refuses.
LineControl OpenLineControl(const LinkOptions& options, std::shared_ptr<ControlHost> host,
                            std::unique_ptr<SerialPort> comm, std::ostream& trace);

}  // namespace kelo::cli
