/*
 * Wraps a serial port, passing every call on to the inner port and writing trace lines to `out_`.
 * Bytes sent and received become lines of at most 16 bytes, in hex and as text. Opens, closes,
 * settings changes and parity errors become "#" notes. Each line starts with the local time to the
 * millisecond.
 */
#include "shared/TraceSerialPort.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace kelo::cli {

namespace {

constexpr size_t kBytesPerLine = 16;

std::string Timestamp() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    localtime_r(&tv.tv_sec, &local);
    char buf[32];
    // For example "09:05:03.042"; tv_usec / 1000 gives the milliseconds, from 0 to 999.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<long>(tv.tv_usec / 1000));
    return buf;
}

}  // namespace

std::string HexAndText(const std::string& bytes) {
    std::string hex, text;
    for (unsigned char c : bytes) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", c);
        hex += b;
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
    }
    // Pads the hex part to 48 characters (16 × 3), so the text column lines up on a short last
    // chunk: two bytes "41 0A " get 42 spaces and then " |A.|".
    hex.resize(kBytesPerLine * 3, ' ');
    return hex + " |" + text + "|";
}

TraceSerialPort::TraceSerialPort(std::unique_ptr<SerialPort> inner, std::ostream& out,
                                 std::function<std::string()> device)
    : ForwardingSerialPort(std::move(inner)), out_(out), device_(std::move(device)) {}

void TraceSerialPort::OnInnerComm() {
    // The parity error is noted before the event is passed on to whoever listens to this port.
    if (Inner().CommEvent() == kEventParityError) Note("receive parity error");
    NotifyComm();
}

void TraceSerialPort::Note(const std::string& text) {
    out_ << Timestamp() << " # " << text << '\n' << std::flush;
}

void TraceSerialPort::Bytes(char direction, const std::string& bytes) {
    // A 40-byte block gives three lines, of 16, 16 and 8 bytes, each with its own timestamp.
    for (size_t at = 0; at < bytes.size(); at += kBytesPerLine)
        out_ << Timestamp() << ' ' << direction << ' '
             << HexAndText(bytes.substr(at, kBytesPerLine)) << '\n';
    out_ << std::flush;
}

void TraceSerialPort::SetSettings(const std::string& settings) {
    // Compared before the inner port changes, so only a real change is noted, although the
    // settings are applied in every case.
    bool changed = settings != Inner().Settings();
    Inner().SetSettings(settings);
    if (changed) Note("settings " + settings);
}

void TraceSerialPort::SetPortOpen(bool open) {
    std::string what = open ? "open" : "close";
    if (open && device_)
        if (std::string device = device_(); !device.empty()) what += " " + device;
    // A failed open or close is noted with what was tried, then rethrown to the caller.
    try {
        Inner().SetPortOpen(open);
    } catch (const std::exception& e) {
        Note(what + " failed: " + e.what());
        throw;
    }
    Note(open ? what + " " + Inner().Settings() : what);
}

void TraceSerialPort::Output(const std::string& bytes) {
    Bytes('>', bytes);
    Inner().Output(bytes);
}

std::string TraceSerialPort::Input() {
    std::string bytes = Inner().Input();
    // Empty reads leave no trace line.
    if (!bytes.empty()) Bytes('<', bytes);
    return bytes;
}

}  // namespace kelo::cli
