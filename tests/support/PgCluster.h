#pragma once
// A throwaway PostgreSQL cluster for the tests of one program: made with
// initdb in a folder under /tmp on first use, reached through a Unix socket
// in that folder only, stopped and removed when the program ends. initdb
// refuses to run as root, so under root (as in CI) the server runs as the
// `postgres` user the server package creates. Each test gets its own schema,
// so tests never see each other's rows and the cluster starts once.
//
// Without the server programs a test that needs them fails when CI is set
// (make test installs them) and is skipped with the reason otherwise.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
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
            auto made = std::unique_ptr<PgCluster>(new PgCluster());
            reason = made->Start();
            if (reason.empty()) cluster = std::move(made);
        });
        if (why) *why = reason;
        return cluster.get();
    }

    ~PgCluster() {
        if (started_) Run(bin_ + "/pg_ctl -D " + folder_ + "/data -m immediate -s stop");
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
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

    void Admin(const std::string& sql) {
        PGconn* c = PQconnectdb(Uri().c_str());
        PGresult* r = PQexec(c, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        const std::string message = PQerrorMessage(c);
        PQfinish(c);
        if (!ok) ADD_FAILURE() << sql << ": " << message;
    }

  private:
    PgCluster() = default;

    static std::string FindBin() {
        const std::filesystem::path root = "/usr/lib/postgresql";
        std::error_code ec;
        std::string best;
        for (const auto& e : std::filesystem::directory_iterator(root, ec))
            if (std::filesystem::exists(e.path() / "bin" / "initdb") && e.path().string() > best)
                best = e.path().string();
        return best.empty() ? best : best + "/bin";
    }

    int Run(const std::string& command) const {
        const std::string full = getuid() == 0 ? "runuser -u postgres -- " + command : command;
        return std::system((full + " >>" + folder_ + "/setup.log 2>&1").c_str());
    }

    // "" when the server runs.
    std::string Start() {
        bin_ = FindBin();
        if (bin_.empty())
            return "the PostgreSQL server programs are not installed (Debian package "
                   "postgresql; make test installs it)";
        char pattern[] = "/tmp/kelo-pg-XXXXXX";
        if (!mkdtemp(pattern)) return "no temporary folder";
        folder_ = pattern;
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
                "-o \"-k " + folder_ + " -c listen_addresses= -c fsync=off\" start") != 0)
            return "the server did not start: see " + folder_ + "/server.log";
        started_ = true;
        PGconn* c = PQconnectdb(Uri("", "postgres").c_str());
        PGresult* r = PQexec(c, "CREATE DATABASE kelo");
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        const std::string message = PQerrorMessage(c);
        PQclear(r);
        PQfinish(c);
        return ok ? "" : "CREATE DATABASE: " + message;
    }

    std::string bin_;
    std::string folder_;
    bool started_ = false;
};

// Skips the test (or fails it under CI) when there is no cluster; else the
// cluster.
#define KELO_REQUIRE_PG_CLUSTER(cluster)                                             \
    std::string pgUnavailable_;                                                      \
    kelo::test::PgCluster* cluster = kelo::test::PgCluster::Shared(&pgUnavailable_); \
    if (!cluster) {                                                                  \
        if (std::getenv("CI")) FAIL() << "PostgreSQL: " << pgUnavailable_;           \
        GTEST_SKIP() << "PostgreSQL: " << pgUnavailable_;                            \
    }

// For a table of cases on several stores: whether the PostgreSQL cases can
// run. When not, the failure (under CI) or the note is given here.
inline bool PgClusterUsable() {
    std::string why;
    if (PgCluster::Shared(&why)) return true;
    if (std::getenv("CI")) {
        ADD_FAILURE() << "PostgreSQL: " << why;
    } else {
        std::fprintf(stderr, "PostgreSQL cases left out: %s\n", why.c_str());
    }
    return false;
}

}  // namespace kelo::test
