/*
 * Runs every exchange with a PostgreSQL server in libpq's non-blocking mode, so that each wait is
 * a poll bounded in time. Run and Execute send a statement, then Exchange pulls its results
 * through Next, which flushes and calls Wait while libpq is busy. Within one exchange, the first
 * silent wait sends a cancel and a second gives the connection up. Copy feeds the rows of a COPY
 * that Run left at COPY_IN. Server notices reach a process-wide log through OnNotice, with
 * passwords removed.
 */
#include "store/PgConnection.h"

#include "store/PgStatements.h"
#include "store/PgStore.h"

#include <poll.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kelo::store {

namespace {

// After a cancel, how long the server may take to answer it before the
// connection is given up.
constexpr int kCancelGraceMs = 2000;

std::mutex gLogMutex;
ServerMessageLog gLog;

// Copies the callback under gLogMutex and calls the copy after releasing it, so a log that itself
// calls SetServerMessageLog cannot deadlock.
void Log(ServerMessageLevel level, const std::string& line) {
    ServerMessageLog log;
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        log = gLog;
    }
    if (log) log(level, line);
}

// libpq knows the URI schemes in lower case only.
std::string WithLowerScheme(std::string conninfo) {
    if (IsPgConnectionString(conninfo))
        for (size_t i = 0; conninfo[i] != ':'; ++i)
            conninfo[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(conninfo[i])));
    return conninfo;
}

// Asks the server to cancel what the connection runs. libpq's cancel waits
// for the server to close its side, which a frozen server never does: it
// runs on a thread of its own, which ends when the server wakes or dies.
void SendCancel(PGconn* conn) {
    struct Free {
        void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
    };
    std::unique_ptr<PGcancel, Free> cancel(PQgetCancel(conn));
    if (!cancel) return;
    // The thread owns the PGcancel and frees it once PQcancel returns; its error text is dropped,
    // since no one joins the thread to read it.
    std::thread([cancel = std::move(cancel)] {
        char error[256];
        PQcancel(cancel.get(), error, sizeof error);
    }).detach();
}

struct FreeOptions {
    void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using ConnInfoOptions = std::unique_ptr<PQconninfoOption, FreeOptions>;

struct FreeMemory {
    void operator()(char* p) const { PQfreemem(p); }
};

std::string Seconds(int ms) {
    return std::to_string(ms / 1000) + (ms % 1000 ? "." + std::to_string(ms % 1000 / 100) : "") +
           " s";
}

}  // namespace

void SetServerMessageLog(ServerMessageLog log) {
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog = std::move(log);
}

const std::vector<PgConnectDefault>& PgConnectDefaults() {
    // A server that is gone or frozen is given up within seconds rather than
    // the system's two hours of TCP keepalive; a multi-host URI then goes on
    // to its next host.
    static const std::vector<PgConnectDefault> kDefaults = {
        {"connect_timeout", "5", "PGCONNECT_TIMEOUT"},
        {"keepalives", "1", nullptr},
        {"keepalives_idle", "30", nullptr},
        {"keepalives_interval", "10", nullptr},
        {"keepalives_count", "3", nullptr},
        {"tcp_user_timeout", "30000", nullptr},
    };
    return kDefaults;
}

bool NamesSeveralHosts(const std::string& conninfo) {
    char* error = nullptr;
    const ConnInfoOptions options(PQconninfoParse(WithLowerScheme(conninfo).c_str(), &error));
    const std::unique_ptr<char, FreeMemory> errorText(error);
    if (!options) return false;  // the connection says what is wrong
    bool several = false;
    bool given = false;
    for (PQconninfoOption* o = options.get(); o->keyword; ++o) {
        const std::string keyword = o->keyword;
        if ((keyword == "host" || keyword == "hostaddr") && o->val && *o->val) {
            given = true;
            several = several || std::string(o->val).find(',') != std::string::npos;
        }
    }
    // PQconninfoParse fills in no environment defaults, so when the string names no host, PGHOST
    // is read directly.
    if (!given) {
        const char* env = std::getenv("PGHOST");
        several = env && std::string(env).find(',') != std::string::npos;
    }
    return several;
}

PgConnection::PgConnection(const std::string& conninfo,
                           const std::vector<PgConnectDefault>& moreDefaults)
    : secrets_(conninfo) {
    // Earlier entries give way to what the URI (the expanded dbname) says.
    std::vector<const char*> keywords, values;
    for (const auto* list : {&PgConnectDefaults(), &moreDefaults})
        for (const PgConnectDefault& d : *list) {
            // A default whose PG* variable is set is left out, so libpq takes the variable
            // instead: with PGCONNECT_TIMEOUT set, no connect_timeout=5 is passed.
            if (d.variable && std::getenv(d.variable)) continue;
            keywords.push_back(d.keyword);
            values.push_back(d.value);
        }
    // Kept in a named string because values holds its c_str until PQconnectdbParams returns; the
    // final 1 makes libpq expand this dbname.
    const std::string uri = WithLowerScheme(conninfo);
    keywords.push_back("dbname");
    values.push_back(uri.c_str());
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_.reset(PQconnectdbParams(keywords.data(), values.data(), 1));
    if (!conn_) throw StoreError("PostgreSQL: out of memory");
    PQsetNoticeReceiver(conn_.get(), OnNotice, this);
    if (PQstatus(conn_.get()) != CONNECTION_OK) Fail("connect");
    where_ = std::string("postgresql://") + PQuser(conn_.get()) + "@" +
             (PQhost(conn_.get()) ? PQhost(conn_.get()) : "") + "/" + PQdb(conn_.get());
    if (PQsetnonblocking(conn_.get(), 1) != 0) Fail("connect");
    // The site's bound on a statement, when it sets one, is the wait for an
    // answer as well.
    const PgResult timeout = Run(pg::kStatementTimeout);
    // This first statement still runs under the 30 s default; only a single row with a positive
    // value replaces boundMs_.
    if (timeout.Rows() == 1 && timeout.Int(0, 0) > 0)
        boundMs_ = static_cast<int>(timeout.Int(0, 0));
}

std::string PgConnection::Server() const {
    if (!conn_) return "";
    const char* host = PQhost(conn_.get());
    const char* port = PQport(conn_.get());
    return std::string(host ? host : "") + ":" + (port ? port : "");
}

std::string PgConnection::Option(const std::string& keyword) const {
    if (!conn_) return "";
    const ConnInfoOptions options(PQconninfo(conn_.get()));
    std::string value;
    for (PQconninfoOption* o = options.get(); o && o->keyword; ++o)
        if (keyword == o->keyword && o->val) value = o->val;
    return value;
}

void PgConnection::OnNotice(void* self, const PGresult* notice) {
    auto* connection = static_cast<PgConnection*>(self);
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    // Severity is read from the non-localized field, so the WARNING test holds in any server
    // language. Every notice is logged, but only warnings are also queued for TakeWarnings.
    const bool warning = severity && std::string(severity) == "WARNING";
    std::string line = connection->secrets_.Clean(PQresultErrorMessage(notice));
    if (const char* state = PQresultErrorField(notice, PG_DIAG_SQLSTATE))
        line += " (SQLSTATE " + std::string(state) + ")";
    const std::string from = connection->where_.empty() ? "PostgreSQL" : connection->where_;
    Log(warning ? ServerMessageLevel::Warning : ServerMessageLevel::Notice,
        "store server " + from + ": " + line);
    if (warning) {
        const char* primary = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
        const char* state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
        connection->warnings_.push_back(std::string(primary ? primary : "a warning") +
                                        (state ? ", SQLSTATE " + std::string(state) : ""));
    }
}

std::vector<std::string> PgConnection::TakeWarnings() {
    std::vector<std::string> taken;
    taken.swap(warnings_);
    return taken;
}

void PgConnection::Fail(const std::string& what, const std::string& message) {
    std::string text =
        secrets_.Clean(message.empty() && conn_ ? PQerrorMessage(conn_.get()) : message);
    if (cancelled_) text = "no answer in " + Seconds(boundMs_) + ", cancelled: " + text;
    throw StoreError((where_.empty() ? std::string("PostgreSQL") : where_) + ": " + what + ": " +
                     text);
}

void PgConnection::GiveUp(const char* what) {
    // Closing first makes Live refuse every later call; the message gives bound plus grace, e.g.
    // 30000 + 2000 ms as "32 s".
    conn_.reset();
    throw StoreError(where_ + ": " + what + ": no answer in " + Seconds(boundMs_ + kCancelGraceMs) +
                     " (the server is frozen or cut off): the connection is given up");
}

PGconn* PgConnection::Live() {
    if (!conn_)
        throw StoreError(where_ +
                         ": the connection was given up after a server that did not "
                         "answer");
    return conn_.get();
}

void PgConnection::Wait(const char* what, bool write) {
    pollfd p{PQsocket(conn_.get()), static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    const int ready = poll(&p, 1, cancelled_ ? kCancelGraceMs : boundMs_);
    if (ready < 0 && errno != EINTR) Fail(what);
    // The first silence sends a cancel and returns, so Next keeps reading the server's answer
    // under the shorter grace; a second silence, with cancelled_ set, gives the connection up.
    if (ready == 0) {
        if (cancelled_) GiveUp(what);
        SendCancel(conn_.get());
        cancelled_ = true;
        return;
    }
    if (ready > 0 && PQconsumeInput(conn_.get()) == 0) Fail(what);
}

PGresult* PgConnection::Next(const char* what) {
    for (;;) {
        const int flushed = PQflush(conn_.get());
        if (flushed < 0) Fail(what);
        // PQflush gives 1 while bytes remain, 0 when all are sent and -1 on failure. PQgetResult
        // is called only once nothing is unsent and libpq is not busy, so it never blocks; its
        // null ends the exchange.
        if (flushed == 0 && !PQisBusy(conn_.get())) return PQgetResult(conn_.get());
        Wait(what, flushed == 1);
    }
}

PgResult PgConnection::Exchange(const char* what) {
    PgResult last;
    std::string error;
    // Reads results up to the null one, as libpq requires before the next command. The first error
    // is kept and raised after the loop, and otherwise the last result is returned, e.g. the final
    // statement's result for an Execute of several.
    while (PGresult* r = Next(what)) {
        PgResult result(r);
        const ExecStatusType status = result.Status();
        if (status == PGRES_COPY_IN) return result;  // the caller sends the rows
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && error.empty())
            error = PQresultErrorMessage(r);
        last = std::move(result);
    }
    if (!error.empty()) Fail(what, error);
    cancelled_ = false;
    return last;
}

namespace {

std::string FirstWord(const char* sql) {
    const std::string text(sql);
    return text.substr(0, text.find_first_of(" (;"));
}

}  // namespace

PgResult PgConnection::Run(const char* sql, const std::vector<PgParam>& params) {
    const std::string what = FirstWord(sql);
    // Cleared because an exchange that failed after a cancel leaves the flag set, which would cut
    // this wait to the grace.
    cancelled_ = false;
    std::vector<const char*> values;
    values.reserve(params.size());
    // An empty PgParam goes as SQL NULL; with null types, lengths and formats, every value travels
    // as text, and result format 0 asks for text back.
    for (const PgParam& p : params) values.push_back(p ? p->c_str() : nullptr);
    if (!PQsendQueryParams(Live(), sql, static_cast<int>(values.size()), nullptr, values.data(),
                           nullptr, nullptr, 0))
        Fail(what);
    return Exchange(what.c_str());
}

void PgConnection::Execute(const char* sql) {
    const std::string what = FirstWord(sql);
    cancelled_ = false;
    if (!PQsendQuery(Live(), sql)) Fail(what);
    Exchange(what.c_str());
}

void PgConnection::Copy(const std::string& rows) {
    cancelled_ = false;
    for (;;) {
        // In non-blocking mode PQputCopyData returns 0 when it cannot queue yet; flushing and
        // waiting for a writable socket makes room before the whole buffer is offered again.
        const int put = PQputCopyData(Live(), rows.data(), static_cast<int>(rows.size()));
        if (put < 0) Fail("COPY");
        if (put == 1) break;
        // The buffer is full: the server has not read what went before.
        if (PQflush(conn_.get()) < 0) Fail("COPY");
        Wait("COPY", true);
    }
    for (;;) {
        // Ending can be deferred the same way; nullptr marks a normal end, and Exchange then reads
        // the COPY's outcome.
        const int ended = PQputCopyEnd(Live(), nullptr);
        if (ended < 0) Fail("COPY");
        if (ended == 1) break;
        if (PQflush(conn_.get()) < 0) Fail("COPY");
        Wait("COPY", true);
    }
    Exchange("COPY");
}

}  // namespace kelo::store
