// The library on a real line: pseudo-terminals, the POSIX serial port and
// the simulated terminal, measured on the wall clock and in CPU time.
//
//   kelo-line-bench [--sim PATH-TO-kelo-sim] [--codecs JSON] [--quick]
//
// - CPU per wait: a query that times out at 9600 baud (2001 ms of silence).
// - Turnaround: from the last byte of a block arriving to the ACK for the
//   next block leaving, seen from the terminal's end of the line.
// - Download efficiency: 2 000 records from `kelo-sim --realtime` at 9600
//   baud; the line time of every byte, both ways, against the wall time.
// - Unpaced download: 20 000 records over a pseudo-terminal whose far end
//   answers at once; and from kelo-sim, which takes 2 ms before each reply.
// - The same kelo-sim download with 1 % and 5 % of its blocks spoiled
//   (seeded), each retried, against the clean run.
// Prints a table; reports, never fails on a missed target.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchTable.h"
#include "KeloCtrl.h"
#include "common/internal/MonotonicClock.h"
#include "link/Frame.h"
#include "shared/CountingSerialPort.h"
#include "simulator/Clockings.h"
#include "simulator/Terminal.h"

namespace {

using namespace kelo;
using namespace kelo::bench;

double WallMs() {
    return kelo::detail::MonotonicMs();
}

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// CPU seconds (user and system) of this process, or of its waited-for children.
double CpuSeconds(int who = RUSAGE_SELF) {
    rusage u{};
    getrusage(who, &u);
    return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// --- The line ------------------------------------------------------------------

// A pseudo-terminal; the serial port opens the slave, the bench plays the
// terminal on the master. A slave descriptor of the bench's own keeps the
// slave alive between the port's opens.
struct Pty {
    int master = -1;
    int keep = -1;
    std::string path;

    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof name) != 0)
            throw std::runtime_error("cannot open a pseudo-terminal");
        path = name;
        keep = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    ~Pty() {
        if (keep >= 0) ::close(keep);
        if (master >= 0) ::close(master);
    }
};

struct Control {
    std::shared_ptr<KeloControl> control;
    cli::CountingSerialPort* port = nullptr;
};

// A control on the device at `path`, with the default saved properties
// (terminal 0, 9600 baud, odd parity).
Control ControlOn(const std::string& path) {
    auto posix = std::make_unique<PosixSerialPort>();
    posix->SetDevicePath(path);
    auto counting = std::make_unique<cli::CountingSerialPort>(std::move(posix));
    Control c;
    c.port = counting.get();
    c.control = KeloControl::Create(nullptr, std::move(counting));
    MemoryPropertyBag bag;
    c.control->ReadProperties(bag);
    return c;
}

// --- A download as a host does it ------------------------------------------------

struct Download {
    bool ok = false;
    std::string error;
    size_t records = 0;
    double wallMs = 0;
    double cpuSeconds = 0;
    size_t bytes = 0;  // both ways
};

// The whole download through the library's block loop, copying every record
// out as a host writing its file would. A block that
// fails is asked for again up to `retries` times in a row.
Download Run(Control& c, int retries = 0) {
    Download d;
    std::string out;
    auto record = c.control->Record();
    const double cpu0 = CpuSeconds(RUSAGE_THREAD), wall0 = WallMs();
    try {
        RecordDownload got = record->ReadAll(retries);
        for (const RecordFields& r : got.records)
            out += r.ID + " " + std::to_string(r.FunctionKey) + " " + r.RecordDate + " " +
                   r.RecordTime + "\n";
        d.records = got.records.size();
        d.ok = got.outcome.Complete();
        if (!d.ok) d.error = std::string("stopped: ") + ResultCodeName(got.outcome.errorCode);
    } catch (const std::exception& e) {
        d.error = e.what();
    }
    d.wallMs = WallMs() - wall0;
    d.cpuSeconds = CpuSeconds(RUSAGE_THREAD) - cpu0;
    d.bytes = c.port->Sent() + c.port->Received();
    return d;
}

// --- kelo-sim ----------------------------------------------------------------------

// kelo-sim as a child process serving its pseudo-terminal.
class Simulator {
  public:
    Simulator(const std::string& program, std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        ::close(out[1]);
        // The first line is the device path.
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
        ::close(out[0]);
        if (path_.empty()) throw std::runtime_error(program + " did not start");
    }
    ~Simulator() { Stop(); }
    const std::string& Path() const { return path_; }
    // Stops it; returns its CPU seconds.
    double Stop() {
        if (pid_ <= 0) return 0;
        const double before = CpuSeconds(RUSAGE_CHILDREN);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return CpuSeconds(RUSAGE_CHILDREN) - before;
    }

  private:
    pid_t pid_ = -1;
    std::string path_;
};

// --- The measures --------------------------------------------------------------------

void CodecRows(const std::string& jsonPath) {
    std::ifstream in(jsonPath);
    if (!in) {
        Add("codecs", "no results (" + jsonPath + ")");
        return;
    }
    const auto doc = nlohmann::json::parse(in);
    for (const auto& b : doc.at("benchmarks")) {
        const std::string name = b.at("name");
        const double perSecond = b.value("items_per_second", 0.0);
        std::string what = name == "EncodeFrame"               ? "frames encoded (368 data bytes)"
                           : name == "DecodeFrame"             ? "frames decoded (368 data bytes)"
                           : name == "ParseRecordBlock/year:1" ? "records parsed (with year)"
                           : name == "ParseRecordBlock/year:0" ? "records parsed (short form)"
                                                               : name;
        Add(what, Fmt("%.3g per second", perSecond));
    }
}

// A query whose answer never comes, on a pseudo-terminal at 9600 baud.
void WaitCpu(int repeats) {
    Pty pty;
    Control c = ControlOn(pty.path);
    double worstCpu = 0, wall = 0;
    bool timedOut = true;
    for (int i = 0; i < repeats; ++i) {
        const double cpu0 = CpuSeconds(RUSAGE_THREAD), wall0 = WallMs();
        const CommandResult r = c.control->SendCommand("M", "");
        wall = WallMs() - wall0;
        worstCpu = std::max(worstCpu, CpuSeconds(RUSAGE_THREAD) - cpu0);
        timedOut = timedOut && !r.Success && r.Code == code::TimedOut;
    }
    const double share = worstCpu * 1000.0 / wall;
    Add("CPU during a time-out (9600 baud, pty)",
        Fmt("%.2f ms CPU in %.0f ms (%.3f %%)", worstCpu * 1000, wall, share * 100) +
            (timedOut ? "" : " [no time-out?]"),
        "< 1 % of wall (< 50 ms)", worstCpu < 0.050 && share < 0.01 && timedOut);
}

// The simulated terminal's model on the master side of a pseudo-terminal,
// answering at once: the download runs as fast as the computer's side goes.
// Every ACK of the download is timed against the end of the block before it.
void ServedDownload(size_t records) {
    Pty pty;
    auto terminal = std::make_shared<sim::Terminal>();
    terminal->SetTurnaroundMs(0);
    terminal->AddRecords(sim::GenerateClockings(records, terminal->Config().IDLength,
                                                terminal->Clock().Seconds(0), 7));
    std::atomic<bool> stop{false};
    std::vector<double> samples;
    double serverCpu = 0;
    std::thread server([&] {
        const double cpu0 = CpuSeconds(RUSAGE_THREAD);
        bool downloading = false, blockSent = false;
        std::string recent;
        double lastWrite = 0;
        const double t0 = WallMs();
        char buf[4096];
        while (!stop) {
            pollfd p{pty.master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = ::read(pty.master, buf, sizeof buf);
            const double readAt = WallMs();
            for (ssize_t i = 0; i < n; ++i) {
                const char b = buf[i];
                if (downloading && blockSent && b == ctl::ACK) {
                    samples.push_back(readAt - lastWrite);
                    blockSent = false;
                }
                recent += b;
                if (recent.size() > 3) recent.erase(0, 1);
                if (recent == std::string{ctl::ENQ, '0', 'I'}) downloading = true;
                const sim::Response r = terminal->Receive(b, readAt - t0);
                std::string reply;
                for (const auto& piece : r.pieces) reply += piece.bytes;
                if (reply.empty()) continue;
                size_t done = 0;
                while (done < reply.size()) {
                    const ssize_t w = ::write(pty.master, reply.data() + done, reply.size() - done);
                    if (w > 0) done += static_cast<size_t>(w);
                }
                lastWrite = WallMs();
                blockSent = downloading && reply.size() > 1;
            }
        }
        serverCpu = CpuSeconds(RUSAGE_THREAD) - cpu0;
    });
    Control c = ControlOn(pty.path);
    const Download d = Run(c);
    stop = true;
    server.join();
    if (!d.ok || d.records != records || samples.empty()) {
        Add("download over a pty", "failed: " + d.error);
        return;
    }
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p99 = samples[static_cast<size_t>(std::ceil(0.99 * samples.size())) - 1];
    Add("turnaround block -> ACK (pty)",
        Fmt("median %.3f ms, p99 %.3f ms, max %.3f ms", median, p99, samples.back()) + " (" +
            std::to_string(samples.size()) + " blocks)",
        "< 1 ms", p99 < 1.0);
    const double perSecond = records / (d.wallMs / 1000.0);
    Add("unpaced download, " + std::to_string(records) + " records (pty)",
        Fmt("%.0f records/s (%.2f s wall, CPU %.2f s", perSecond, d.wallMs / 1000, d.cpuSeconds) +
            Fmt(" + terminal %.2f s)", serverCpu),
        "> 50 000 records/s", perSecond > 50000);
}

void Efficiency(const std::string& sim, size_t records) {
    Simulator s(sim, {"--realtime", "--records", std::to_string(records), "--baud", "9600"});
    Control c = ControlOn(s.Path());
    const Download d = Run(c);
    const double simCpu = s.Stop();
    if (!d.ok || d.records != records) {
        Add("download efficiency, realtime 9600 baud", "download failed: " + d.error);
        return;
    }
    const double lineMs = d.bytes * 10.0 * 1000.0 / 9600.0;
    const double ratio = lineMs / d.wallMs;
    Add("download efficiency, " + std::to_string(records) + " records realtime 9600",
        Fmt("%.3f (line %.1f s, wall %.1f s", ratio, lineMs / 1000, d.wallMs / 1000) +
            Fmt(", CPU %.2f s + terminal %.2f s)", d.cpuSeconds, simCpu),
        ">= 0.95", ratio >= 0.95);
}

void SimulatorUnpaced(const std::string& sim, size_t records) {
    Simulator s(sim, {"--records", std::to_string(records)});
    Control c = ControlOn(s.Path());
    const Download d = Run(c);
    const double simCpu = s.Stop();
    if (!d.ok || d.records != records) {
        Add("kelo-sim unpaced", "download failed: " + d.error);
        return;
    }
    // kelo-sim waits 2 ms before every reply, as a terminal takes its time:
    // that bounds the rate, so it is shown without a target.
    const double perSecond = records / (d.wallMs / 1000.0);
    Add("kelo-sim unpaced, " + std::to_string(records) + " records (2 ms reply delay)",
        Fmt("%.0f records/s (%.2f s wall, CPU %.2f s", perSecond, d.wallMs / 1000, d.cpuSeconds) +
            Fmt(" + kelo-sim %.2f s)", simCpu));
}

// A download through a line that spoils a share of the blocks (a wrong block
// check, seeded), retried as a host does, against the same download clean.
void SpoiledBlocks(const std::string& sim, size_t records) {
    auto run = [&](double share) {
        std::vector<std::string> args{"--records", std::to_string(records), "--seed", "5"};
        if (share > 0) {
            args.push_back("--fault");
            args.push_back("bcc:letter=I,p=" + std::to_string(share));
        }
        Simulator s(sim, args);
        Control c = ControlOn(s.Path());
        return Run(c, 5);
    };
    const Download clean = run(0);
    if (!clean.ok || clean.records != records) {
        Add("spoiled blocks", "clean download failed: " + clean.error);
        return;
    }
    for (double share : {0.01, 0.05}) {
        const Download d = run(share);
        const std::string what = Fmt("download through %.0f %% spoiled blocks, ", share * 100) +
                                 std::to_string(records) + " records";
        if (!d.ok || d.records != records) {
            Add(what, "download failed: " + d.error);
            continue;
        }
        const double ratio = clean.wallMs / d.wallMs;
        Add(what,
            Fmt("%.3f of clean (%.2f s against %.2f s)", ratio, d.wallMs / 1000,
                clean.wallMs / 1000),
            share < 0.02 ? ">= 0.95" : "",
            share < 0.02 ? std::optional<bool>(ratio >= 0.95) : std::nullopt);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string sim, codecs;
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--sim" && i + 1 < argc)
            sim = argv[++i];
        else if (a == "--codecs" && i + 1 < argc)
            codecs = argv[++i];
        else if (a == "--quick")
            quick = true;
        else {
            std::fprintf(stderr, "usage: %s [--sim kelo-sim] [--codecs results.json] [--quick]\n",
                         argv[0]);
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    try {
        if (!codecs.empty()) CodecRows(codecs);
        std::fprintf(stderr, "time-out CPU...\n");
        WaitCpu(quick ? 1 : 3);
        std::fprintf(stderr, "download over a pty...\n");
        ServedDownload(quick ? 2000 : 20000);
        if (sim.empty()) {
            Add("download efficiency / unpaced download", "skipped: no kelo-sim");
        } else {
            std::fprintf(stderr, "kelo-sim unpaced...\n");
            SimulatorUnpaced(sim, 20000);
            std::fprintf(stderr, "spoiled blocks...\n");
            SpoiledBlocks(sim, quick ? 2000 : 20000);
            std::fprintf(stderr, "realtime download (about 50 s)...\n");
            Efficiency(sim, quick ? 200 : 2000);
        }
    } catch (const std::exception& e) {
        Add("bench", std::string("stopped: ") + e.what());
    }
    Print();
    return 0;
}
