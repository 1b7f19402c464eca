/*
 * Creates the control, wires it to its host and serial component, hands out child objects created
 * on first read, and keeps the link settings and saved properties. Create is the way in: it fills
 * in a default host and port, then links each child back to the control, which needs the control
 * already held by a shared_ptr. Setters report each saved property to the host through
 * MarkChanged, and ReadProperties and WriteProperties use the same names and defaults. A child
 * reaches its control through Owner, which raises once the control is gone.
 */
#include "link/KeloControl.h"

#include "common/KeloError.h"
#include "config/clsConfig.h"
#include "link/LineLock.h"
#include "link/NamedSerialPort.h"
#include "link/PosixSerialPort.h"
#include "records/ColRecord.h"
#include "records/UfmtData.h"
#include "tables/AlarmTable.h"
#include "tables/DepartTable.h"
#include "tables/ShiftTable.h"

namespace kelo {

namespace {
// Property defaults of a loaded control.
constexpr int32_t kDefaultBaudRate = 9600;
// Odd as the integer the property bag stores.
constexpr int32_t kDefaultParity = static_cast<int32_t>(ParityType::Odd);
constexpr int32_t kDefaultCommPort = 2;

// Reading an empty child slot creates the child.
template <class T>
std::shared_ptr<T>& Ensure(std::shared_ptr<T>& slot) {
    // A child set to null is replaced by a new empty one on the next read.
    if (!slot) slot = std::make_shared<T>();
    return slot;
}
}  // namespace

std::shared_ptr<KeloControl> KeloControl::Create(std::shared_ptr<ControlHost> host,
                                                 std::unique_ptr<SerialPort> comm) {
    if (!host) host = std::make_shared<ControlHost>();
    if (!comm) comm = std::make_unique<NamedSerialPort>();
    // Plain new, since the constructor is private and make_shared cannot call it.
    std::shared_ptr<KeloControl> control(new KeloControl(std::move(host), std::move(comm)));
    // Cannot run in the constructor: LinkChildren uses shared_from_this, which needs the
    // shared_ptr built on the line above.
    control->LinkChildren();
    return control;
}

KeloControl::KeloControl(std::shared_ptr<ControlHost> host, std::unique_ptr<SerialPort> comm)
    : host_(std::move(host)), comm_(std::move(comm)) {
    // Parity errors the port reports go to the per-thread flag through NoteParityError; other
    // events are ignored here.
    comm_->SetOnComm([this] {
        if (comm_->CommEvent() == SerialPort::kEventParityError) NoteParityError();
    });
}

KeloControl::~KeloControl() {
    // Terminate: a port left open (a failed erase) is closed now.
    try {
        if (comm_->PortOpen()) comm_->SetPortOpen(false);
    } catch (const KeloError&) {
        // Nothing can be reported from a destructor; the descriptor is released anyway.
    }
}

std::shared_ptr<AlarmTable> KeloControl::Alarm() {
    return Ensure(alarm_);
}
void KeloControl::SetAlarm(std::shared_ptr<AlarmTable> table) {
    alarm_ = std::move(table);
}
std::shared_ptr<ShiftTable> KeloControl::Shift() {
    return Ensure(shift_);
}
void KeloControl::SetShift(std::shared_ptr<ShiftTable> table) {
    shift_ = std::move(table);
}
std::shared_ptr<DepartTable> KeloControl::Depart() {
    return Ensure(depart_);
}
void KeloControl::SetDepart(std::shared_ptr<DepartTable> table) {
    depart_ = std::move(table);
}
std::shared_ptr<ColRecord> KeloControl::Record() {
    return Ensure(record_);
}
void KeloControl::SetRecord(std::shared_ptr<ColRecord> records) {
    record_ = std::move(records);
}
std::shared_ptr<UfmtData> KeloControl::UfmtData() {
    return Ensure(ufmtData_);
}
void KeloControl::SetUfmtData(std::shared_ptr<kelo::UfmtData> data) {
    ufmtData_ = std::move(data);
}
std::shared_ptr<clsConfig> KeloControl::Config() {
    return Ensure(config_);
}
void KeloControl::SetConfig(std::shared_ptr<clsConfig> config) {
    config_ = std::move(config);
}

void KeloControl::SetID(int16_t id) {
    // Checked before anything changes, so a rejected ID leaves the old one and reports no change.
    if (id < 0 || id > 31) Raise(err::MistakeValue);
    id_ = id;
    MarkChanged("ID");
    // At design time only the ID changes; the tables keep their contents.
    if (!UserMode()) return;
    // The local copies belonged to the previous terminal.
    Alarm()->Clear();
    Shift()->Clear();
    Depart()->Clear();
    Record()->ClearItems();
    UfmtData()->ClearData();
}

void KeloControl::SetBaudRate(int16_t baud) {
    baudRate_ = baud;
    MarkChanged("BaudRate");
}

void KeloControl::SetParityMode(ParityType parity) {
    parityMode_ = parity;
    MarkChanged("ParityMode");
}

int16_t KeloControl::CommPort() const {
    return comm_->CommPort();
}

void KeloControl::SetCommPort(int16_t port) {
    comm_->SetCommPort(port);
    MarkChanged("CommPort");
}

std::string KeloControl::Device() const {
    // Only these two port types carry a device path; any other reports the empty name, while
    // SetDevice raises for it.
    if (auto* named = dynamic_cast<const NamedSerialPort*>(comm_.get())) return named->DevicePath();
    if (auto* posix = dynamic_cast<const PosixSerialPort*>(comm_.get())) return posix->DevicePath();
    return {};
}

void KeloControl::SetDevice(const std::string& path) {
    if (auto* named = dynamic_cast<NamedSerialPort*>(comm_.get())) {
        named->SetDevicePath(path);
    } else if (auto* posix = dynamic_cast<PosixSerialPort*>(comm_.get())) {
        posix->SetDevicePath(path);
    } else {
        Raise(err::InvalidPropertyValue,
              "Invalid property value: this serial component "
              "takes no device name");
    }
}

void KeloControl::Break() {
    // Only sets the flag read through BreakRequested; nothing is interrupted from here.
    breakRequested_ = true;
}

int16_t KeloControl::ErrorCode() const {
    RaiseIfDesignTime();
    return static_cast<int16_t>(errorCode_);
}

void KeloControl::RaiseIfDesignTime() const {
    if (!UserMode()) Raise(err::DesignTime);
}

void KeloControl::SetIDLen(int16_t length) {
    idLen_ = length;
    MarkChanged("IDLen");
}

void KeloControl::InitProperties() {
    // The host's event runs first, so anything it sets on these fields is overwritten by the
    // defaults; CommPort and ID are left as they are.
    host_->InitProperties();
    baudRate_ = kDefaultBaudRate;
    parityMode_ = static_cast<ParityType>(kDefaultParity);
    devTime_ = "00:00:00";
    devDate_ = "1997/01/01";
    errorCode_ = 0;
    idLen_ = 0;
}

void KeloControl::ReadProperties(PropertyBag& bag) {
    baudRate_ = static_cast<int16_t>(bag.ReadProperty("BaudRate", kDefaultBaudRate));
    parityMode_ = static_cast<ParityType>(bag.ReadProperty("ParityMode", kDefaultParity));
    comm_->SetCommPort(static_cast<int16_t>(bag.ReadProperty("CommPort", kDefaultCommPort)));
    id_ = static_cast<int16_t>(bag.ReadProperty("ID", 0));  // no range check on load
    idLen_ = static_cast<int16_t>(bag.ReadProperty("IDLen", 0));
    // Links again after loading, which also links children set through the setters since Create.
    LinkChildren();
}

void KeloControl::LinkChildren() {
    // shared_from_this throws std::bad_weak_ptr if no shared_ptr owns the control.
    auto self = shared_from_this();
    Alarm()->SetOwner(self);
    Shift()->SetOwner(self);
    Depart()->SetOwner(self);
    Config()->SetOwner(self);
    Record()->SetOwner(self);
    UfmtData()->SetOwner(self);
}

void KeloControl::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty("BaudRate", baudRate_, kDefaultBaudRate);
    bag.WriteProperty("ParityMode", static_cast<int32_t>(parityMode_), kDefaultParity);
    bag.WriteProperty("CommPort", comm_->CommPort(), kDefaultCommPort);
    bag.WriteProperty("ID", id_, 0);
    bag.WriteProperty("IDLen", idLen_, 0);
}

void KeloControl::Resize(int32_t, int32_t) {
    // The requested size is ignored; both sides return to kFaceSize.
    width_ = kFaceSize;
    height_ = kFaceSize;
}

std::shared_ptr<KeloControl> ChildObject::Owner() const {
    auto owner = owner_.lock();
    if (!owner) Raise(err::ObjectNotSet);
    return owner;
}

}  // namespace kelo
