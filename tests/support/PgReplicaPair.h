#pragma once
// A throwaway primary and streaming standby for the failover tests, made
// like the tests' single cluster (PgCluster.h: initdb in a folder under
// /tmp, Unix sockets in it only, as the postgres user under root), stopped
// and removed with this object. Each node has a folder of its own, its
// socket in it; the standby is "s1" to the primary. The test then plays the
// site's failures: the primary killed, frozen or its WAL held back, the
// standby promoted, the old primary started again.

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PgCluster.h"

namespace kelo::test {

class PgReplicaPair {
  public:
    PgReplicaPair() = default;
    ~PgReplicaPair() {
        for (const std::string& node : {Primary(), Standby()})
            if (std::filesystem::exists(node + "/data/postmaster.pid")) Signal(node, SIGCONT);
        for (const std::string& node : {Primary(), Standby()}) Ctl(node, "-m immediate stop");
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }
    PgReplicaPair(const PgReplicaPair&) = delete;
    PgReplicaPair& operator=(const PgReplicaPair&) = delete;

    // Both running, the standby streaming; with `synchronous` the primary
    // waits at each commit for it (ANY 1 (s1)). "" when it went well.
    std::string Start(bool synchronous) {
        bin_ = PgCluster::FindBin();
        if (bin_.empty())
            return "the PostgreSQL server programs are not installed (Debian package postgresql)";
        char pattern[] = "/tmp/kelo-pair-XXXXXX";
        if (!mkdtemp(pattern)) return "no temporary folder";
        folder_ = pattern;
        for (const std::string& node : {Primary(), Standby()})
            std::filesystem::create_directories(node);
        if (getuid() == 0 && std::system(("chown -R postgres " + folder_).c_str()) != 0)
            return "cannot give " + folder_ + " to the postgres user";
        if (Program("initdb -D " + Primary() +
                    "/data -U kelo --auth=trust --no-sync -E UTF8 --locale=C") != 0)
            return "initdb failed: see " + folder_ + "/setup.log";
        if (Ctl(Primary(), "start") != 0) return "the primary did not start: see " + folder_;
        if (!PgCluster::Execute(Uri(Primary(), "postgres"), "CREATE DATABASE kelo").empty())
            return "CREATE DATABASE failed";
        if (Program("pg_basebackup -D " + Standby() + "/data -h " + Primary() +
                    " -U kelo -R -c fast -N") != 0)
            return "pg_basebackup failed: see " + folder_ + "/setup.log";
        std::ofstream(Standby() + "/data/postgresql.auto.conf", std::ios::app)
            << "primary_conninfo = 'host=" << Primary() << " user=kelo application_name=s1'\n";
        if (Ctl(Standby(), "start") != 0) return "the standby did not start: see " + folder_;
        if (synchronous) {
            Sql(Primary(), "ALTER SYSTEM SET synchronous_standby_names = 'ANY 1 (s1)'");
            Sql(Primary(), "SELECT pg_reload_conf()");
        }
        const std::string state = synchronous ? "quorum" : "async";
        if (!Await(Primary(), "SELECT sync_state = '" + state + "' FROM pg_stat_replication"))
            return "the standby did not come to stream (" + state + ")";
        return "";
    }

    // The socket folders.
    std::string Primary() const { return folder_ + "/p"; }
    std::string Standby() const { return folder_ + "/s"; }

    // The store on both, primary first, as a site writes it; `extra` adds
    // parameters ("connect_timeout=2").
    std::string StoreUri(const std::string& extra = "") const {
        return "postgresql://kelo@/kelo?host=" + Primary() + "," + Standby() +
               (extra.empty() ? "" : "&" + extra);
    }
    static std::string Uri(const std::string& node, const std::string& database = "kelo") {
        return "postgresql://kelo@/" + database + "?host=" + node;
    }

    // The first value of `sql` on `node`; "" when it fails or has none.
    static std::string Sql(const std::string& node, const std::string& sql) {
        PGconn* c = PQconnectdb((Uri(node) + "&connect_timeout=2").c_str());
        PQsetNoticeProcessor(
            c, [](void*, const char*) {}, nullptr);  // a dying server's FATAL
        PGresult* r = PQexec(c, sql.c_str());
        std::string value;
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0) value = PQgetvalue(r, 0, 0);
        PQclear(r);
        PQfinish(c);
        return value;
    }

    // Polls `sql` on `node` until it gives "t", for at most 10 s.
    static bool Await(const std::string& node, const std::string& sql) {
        for (int waited = 0; waited < 10000; waited += 10) {
            if (Sql(node, sql) == "t") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Every process of the node's server, the postmaster first.
    std::vector<pid_t> Processes(const std::string& node) const {
        std::vector<pid_t> pids;
        std::ifstream pidFile(node + "/data/postmaster.pid");
        pid_t postmaster = 0;
        if (!(pidFile >> postmaster) || postmaster <= 0) return pids;
        pids.push_back(postmaster);
        DIR* proc = opendir("/proc");
        while (dirent* e = proc ? readdir(proc) : nullptr) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
            std::string line;
            std::getline(stat, line);
            // pid (comm) state ppid ...: comm may hold spaces, not ')'.
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            char state = 0;
            pid_t parent = 0;
            if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
                parent == postmaster)
                pids.push_back(pid);
        }
        if (proc) closedir(proc);
        return pids;
    }
    // Running, not a zombie waiting for its parent.
    static bool Alive(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        const size_t close = line.rfind(')');
        return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
    }
    void Signal(const std::string& node, int signal) const {
        for (pid_t pid : Processes(node)) kill(pid, signal);
    }

    // The primary dies at once, as in a power loss of its machine: what it
    // has not sent, the standby never gets.
    void KillPrimary() {
        const std::vector<pid_t> pids = Processes(Primary());
        for (pid_t pid : pids) kill(pid, SIGKILL);
        for (int waited = 0; waited < 5000 && !pids.empty() && Alive(pids.front()); waited += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // As after a restart of its machine: its process number may go to
        // another process now, and its lock files would name it (a zombie
        // that nobody reaps keeps it taken here).
        for (const char* file : {"/data/postmaster.pid", "/.s.PGSQL.5432.lock", "/.s.PGSQL.5432"})
            std::filesystem::remove(Primary() + file);
    }
    // The standby becomes the primary, on the next timeline; true once it
    // takes writes.
    bool Promote() {
        return Ctl(Standby(), "-w promote") == 0 &&
               Await(Standby(), "SELECT NOT pg_is_in_recovery()");
    }
    // The old primary starts again on its own data: writable, on its old
    // timeline, with whatever it committed that the standby never got.
    bool RestartOldPrimary() { return Ctl(Primary(), "start") == 0; }
    // The end of the node's server log, for a failure message.
    std::string LogTail(const std::string& node) const {
        std::ifstream log(node + "/server.log");
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }
    // What a site does to fence it: stopped.
    void StopOldPrimary() { Ctl(Primary(), "-m immediate stop"); }

    // The primary's WAL sender to the standby stops (held) or goes on:
    // nothing more reaches the standby meanwhile.
    void HoldReplication(bool held) {
        const std::string pid = Sql(Primary(), "SELECT pid FROM pg_stat_replication");
        if (!pid.empty()) kill(std::atoi(pid.c_str()), held ? SIGSTOP : SIGCONT);
    }

  private:
    int Program(const std::string& command) const {
        return PgCluster::RunServerProgram(bin_ + "/" + command, folder_);
    }
    int Ctl(const std::string& node, const std::string& what) const {
        if (bin_.empty() || folder_.empty()) return -1;
        return Program("pg_ctl -D " + node + "/data -s -l " + node + "/server.log -o \"-k " + node +
                       " -c listen_addresses= -c fsync=off\" " + what);
    }

    std::string bin_;
    std::string folder_;
};

}  // namespace kelo::test
