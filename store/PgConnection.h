#pragma once
// One connection to a PostgreSQL server, every exchange bounded in time. A
// server that stops answering (frozen, or cut off without a word) costs one
// bounded wait: the statement is cancelled, and when even that goes
// unanswered the connection is given up and StoreError raised, so a
// collector is never hung by its store. The time-outs libpq knows
// (connect_timeout, keepalives, tcp_user_timeout) are set when the URI and
// the PG* variables leave them out. What the server says besides results
// (notices, warnings) goes to the log the program set, one line each; left
// to libpq it would be printed on standard error, line by line.

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/PgMessages.h"
#include "store/PgParams.h"
#include "store/PgResult.h"
#include "store/ServerMessageLog.h"
#include "store/StoreBackend.h"

namespace kelo::store {

// A connection parameter a store sets where the URI and the environment
// give none.
struct PgConnectDefault {
    const char* keyword;
    const char* value;
    const char* variable;  // the PG* variable that gives it instead; nullptr: none
};
const std::vector<PgConnectDefault>& PgConnectDefaults();

// True when `conninfo` (or PGHOST, where it names no host) lists several
// hosts: a store that fails over between servers.
bool NamesSeveralHosts(const std::string& conninfo);

class PgConnection {
  public:
    static constexpr int kDefaultBoundMs = 30000;

    // `moreDefaults` are taken like PgConnectDefaults. Raises StoreError.
    PgConnection(const std::string& conninfo,
                 const std::vector<PgConnectDefault>& moreDefaults = {});
    // Neither copied nor moved: libpq hands its notices to this address.
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // One statement and its result. Raises StoreError.
    PgResult Run(const char* sql, const std::vector<PgParam>& params = {});
    // Several statements in one text (the simple protocol).
    void Execute(const char* sql);
    // The rows of a COPY ... FROM STDIN begun with Run.
    void Copy(const std::string& rows);

    // How long the server may stay silent in one exchange, in milliseconds:
    // the session's statement_timeout, 30 s when it has none.
    int BoundMs() const { return boundMs_; }
    void SetBoundMs(int ms) { boundMs_ = ms; }

    // The warnings of the server since the last call: their messages and
    // SQLSTATEs.
    std::vector<std::string> TakeWarnings();

    // For messages: the database and the server it is on, never a password.
    const std::string& Where() const { return where_; }
    // The server this connection reached, "host:port" or "socket folder:port".
    std::string Server() const;
    // The value of a connection parameter as libpq uses it; "" when unset.
    std::string Option(const std::string& keyword) const;
    [[noreturn]] void Fail(const std::string& what, const std::string& message = {});

  private:
    static void OnNotice(void* self, const PGresult* notice);
    PGresult* Next(const char* what);
    void Wait(const char* what, bool write);
    PgResult Exchange(const char* what);
    [[noreturn]] void GiveUp(const char* what);
    PGconn* Live();

    struct Finish {
        void operator()(PGconn* conn) const { PQfinish(conn); }
    };

    PgSecrets secrets_;  // no message carries a password
    std::string where_;
    int boundMs_ = kDefaultBoundMs;
    bool cancelled_ = false;  // the exchange under way was cancelled for its silence
    std::vector<std::string> warnings_;
    // Last, so that it is closed first: its notices reach the members above.
    std::unique_ptr<PGconn, Finish> conn_;  // empty once given up
};

// A bound of at least `ms` on `db` for the statements of its life.
class PgLongerBound {
  public:
    PgLongerBound(PgConnection& db, int ms) : db_(db), before_(db.BoundMs()) {
        db_.SetBoundMs(ms > before_ ? ms : before_);
    }
    ~PgLongerBound() { db_.SetBoundMs(before_); }
    PgLongerBound(const PgLongerBound&) = delete;
    PgLongerBound& operator=(const PgLongerBound&) = delete;

  private:
    PgConnection& db_;
    int before_;
};

}  // namespace kelo::store
