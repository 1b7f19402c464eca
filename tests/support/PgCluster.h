#pragma once
// A throwaway PostgreSQL cluster for the tests of one program: made with
// initdb in a folder under /tmp on first use, reached through a Unix socket
// in that folder only, stopped and removed when the program ends. CTest runs
// every test in a process of its own: there a fixture (kelo-test-pg) starts
// one cluster for the whole run and names its folder in
// KELO_TEST_PG_FOLDER, and the tests use that one. initdb
// refuses to run as root, so under root (as in CI) the server runs as the
// `postgres` user the server package creates. Each test gets its own schema,
// so tests never see each other's rows and the cluster starts once.
//
// Without the server programs a test that needs them fails when CI is set
// (make test installs them) and is skipped with the reason otherwise
// (PgTestCluster.h).

#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kelo::test {

class PgCluster {
  public:
    // The program's cluster, started on first use; nullptr when it cannot
    // be, with the reason in `why`.
    static PgCluster* Shared(std::string* why) {
        static std::once_flag once;
        static std::unique_ptr<PgCluster> cluster;
        static std::string reason;
        std::call_once(once, [] {
            const char* running = std::getenv("KELO_TEST_PG_FOLDER");
            if (running && std::filesystem::exists(std::string(running) + "/.s.PGSQL.5432")) {
                cluster = std::make_unique<PgCluster>(false, running);
                return;
            }
            auto made = std::make_unique<PgCluster>(false);
            reason = made->Start();
            if (reason.empty()) cluster = std::move(made);
        });
        if (why) *why = reason;
        return cluster.get();
    }

    ~PgCluster() {
        if (kept_) return;
        if (started_) Stop();
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // Leaves the server running and its folder in place after this object.
    void Keep() { kept_ = true; }
    void Stop() {
        if (bin_.empty()) bin_ = FindBin();
        Run(bin_ + "/pg_ctl -D " + folder_ + "/data -m immediate -s stop");
    }

    // A connection URI to a new, empty schema of its own.
    std::string NewStore() {
        static std::atomic<int> next{0};
        const std::string schema = "t" + std::to_string(getpid()) + "_" + std::to_string(++next);
        Admin("CREATE SCHEMA " + schema);
        return Uri("options=-csearch_path%3D" + schema);
    }

    // The URI of the database itself (its public schema).
    std::string Uri(const std::string& extra = "", const std::string& database = "kelo") const {
        return "postgresql://kelo@/" + database + "?host=" + folder_ +
               (extra.empty() ? "" : "&" + extra);
    }

    // Runs `sql` in the database; raises std::runtime_error.
    void Admin(const std::string& sql) const {
        const std::string message = Execute(Uri(), sql);
        if (!message.empty()) throw std::runtime_error(sql + ": " + message);
    }

    // `durable`: the server syncs its writes to the disk, as a production
    // one does (for measures); the tests' own cluster does not.
    explicit PgCluster(bool durable) : durable_(durable) {}
    // The cluster that runs (or is to run, see Start) in `folder`; kept
    // running after this object.
    PgCluster(bool durable, std::string folder)
        : durable_(durable), folder_(std::move(folder)), kept_(true) {}

    // "" when the server runs.
    std::string Start() {
        bin_ = FindBin();
        if (bin_.empty())
            return "the PostgreSQL server programs are not installed (Debian package "
                   "postgresql; make test installs it)";
        char pattern[] = "/tmp/kelo-pg-XXXXXX";
        if (folder_.empty()) {
            if (!mkdtemp(pattern)) return "no temporary folder";
            folder_ = pattern;
        } else {
            // A server left running by an earlier run that was cut short.
            if (std::filesystem::exists(folder_ + "/data/postmaster.pid")) Stop();
            std::filesystem::remove_all(folder_);
            std::filesystem::create_directories(folder_);
        }
        if (getuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (!pw) return "running as root and there is no postgres user to run the server";
            if (chown(folder_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
                return "cannot give " + folder_ + " to the postgres user";
        }
        if (Run(bin_ + "/initdb -D " + folder_ + "/data -U kelo --auth=trust --no-sync -E UTF8 " +
                "--locale=C") != 0)
            return "initdb failed: see " + folder_ + "/setup.log";
        // Only the socket in the folder: no port of the machine is taken.
        if (Run(bin_ + "/pg_ctl -D " + folder_ + "/data -w -s -l " + folder_ + "/server.log " +
                "-o \"-k " + folder_ +
                " -c listen_addresses= -c fsync=" + (durable_ ? "on" : "off") + "\" start") != 0)
            return "the server did not start: see " + folder_ + "/server.log";
        started_ = true;
        const std::string message = Execute(Uri("", "postgres"), "CREATE DATABASE kelo");
        return message.empty() ? "" : "CREATE DATABASE: " + message;
    }

    // "" when it went well, else the server's message.
    static std::string Execute(const std::string& uri, const std::string& sql) {
        PGconn* c = PQconnectdb(uri.c_str());
        PGresult* r = PQexec(c, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        const std::string message = ok ? "" : PQerrorMessage(c);
        PQfinish(c);
        return message;
    }

    static std::string FindBin() {
        const std::filesystem::path root = "/usr/lib/postgresql";
        std::error_code ec;
        std::string best;
        for (const auto& e : std::filesystem::directory_iterator(root, ec))
            if (std::filesystem::exists(e.path() / "bin" / "initdb") && e.path().string() > best)
                best = e.path().string();
        return best.empty() ? best : best + "/bin";
    }

    // Runs a server program, as the postgres user under root, its output
    // added to `folder`/setup.log; its exit status.
    static int RunServerProgram(const std::string& command, const std::string& folder) {
        const std::string full = getuid() == 0 ? "runuser -u postgres -- " + command : command;
        return std::system((full + " >>" + folder + "/setup.log 2>&1").c_str());
    }

  private:
    int Run(const std::string& command) const { return RunServerProgram(command, folder_); }

    bool durable_;
    std::string bin_;
    std::string folder_;
    bool started_ = false;
    bool kept_ = false;
};

}  // namespace kelo::test
