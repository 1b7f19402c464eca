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

#include "PgMessages.h"
#include "ServerMessageLog.h"
#include "StoreBackend.h"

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

class PgResult {
  public:
    explicit PgResult(PGresult* r = nullptr) : r_(r, PQclear) {}
    ExecStatusType Status() const { return PQresultStatus(r_.get()); }
    int Rows() const { return PQntuples(r_.get()); }
    bool IsNull(int row, int col) const { return PQgetisnull(r_.get(), row, col) != 0; }
    std::string Text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
    // A bytea column, sent in its text form ("\\x" and hexadecimal digits).
    std::string Bytes(int row, int col) const {
        size_t length = 0;
        std::unique_ptr<unsigned char, void (*)(void*)> bytes(
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(PQgetvalue(r_.get(), row, col)),
                            &length),
            PQfreemem);
        if (!bytes) throw StoreError("PostgreSQL: out of memory");
        return std::string(reinterpret_cast<const char*>(bytes.get()), length);
    }
    int64_t Int(int row, int col) const { return std::stoll(Text(row, col)); }
    bool Bool(int row, int col) const { return Text(row, col) == "t"; }
    std::optional<int> OptionalInt(int row, int col) const {
        if (IsNull(row, col)) return std::nullopt;
        return static_cast<int>(Int(row, col));
    }
    std::optional<bool> OptionalBool(int row, int col) const {
        if (IsNull(row, col)) return std::nullopt;
        return Bool(row, col);
    }

  private:
    std::unique_ptr<PGresult, void (*)(PGresult*)> r_;
};

class PgConnection {
  public:
    static constexpr int kDefaultBoundMs = 30000;
    using Param = std::optional<std::string>;  // nothing is SQL NULL

    // `moreDefaults` are taken like PgConnectDefaults. Raises StoreError.
    PgConnection(const std::string& conninfo,
                 const std::vector<PgConnectDefault>& moreDefaults = {});
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // One statement and its result. Raises StoreError.
    PgResult Run(const char* sql, const std::vector<Param>& params = {});
    // Several statements in one text (the simple protocol).
    void Execute(const char* sql);
    // The rows of a COPY ... FROM STDIN begun with Run.
    void Copy(const std::string& rows);
    // Ends an open transaction after a failure; raises nothing.
    void TryRollback();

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

    PgSecrets secrets_;       // no message carries a password
    PGconn* conn_ = nullptr;  // nullptr once given up
    std::string where_;
    int boundMs_ = kDefaultBoundMs;
    bool cancelled_ = false;  // the exchange under way was cancelled for its silence
    std::vector<std::string> warnings_;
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
