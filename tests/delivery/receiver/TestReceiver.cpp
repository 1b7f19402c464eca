#include "TestReceiver.h"

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "delivery/Signature.h"

namespace kelo::delivery::testing {

namespace {

using Json = nlohmann::json;

// How long a held answer waits for Release() at most: far past any
// client's time-out in the tests, short enough that a forgotten release
// cannot stall a run.
constexpr auto kHoldBound = std::chrono::seconds(10);

// An error as Frappe sends it: the exception, its type, a traceback, and
// the messages for the desk as a JSON text of JSON texts.
std::string FrappeError(const std::string& type, const std::string& message) {
    // The desk message is serialized, wrapped in an array and serialized again, so
    // _server_messages is a JSON string whose content is an array of JSON strings, e.g.
    // "[\"{\\\"message\\\": ...}\"]".
    const Json shown = {
        {"message", message}, {"title", "Message"}, {"indicator", "red"}, {"raise_exception", 1}};
    // exc is likewise a dumped array, so the field holds a string, not an array.
    const Json body = {{"exception", "frappe.exceptions." + type + ": " + message},
                       {"exc_type", type},
                       {"exc", Json::array({"Traceback (most recent call last):\n  ...\n"}).dump()},
                       {"_server_messages", Json::array({shown.dump()}).dump()}};
    return body.dump();
}

// The default type is JSON because the check-in errors built by FrappeError are JSON texts;
// callers that send plain text pass "text/plain".
void Answer(httplib::Response& response, int status, const std::string& body,
            const std::string& type = "application/json") {
    response.status = status;
    response.set_content(body, type);
}

}  // namespace

// server_ reads options_.pki, so options_ must be declared before server_ in the class; members
// are initialized in declaration order, not in the order this list gives.
TestReceiver::TestReceiver(ReceiverOptions options)
    : options_(std::move(options)),
      server_(options_.pki.certFile.c_str(), options_.pki.keyFile.c_str()) {
    if (!server_.is_valid())
        throw std::runtime_error("test receiver: the certificate did not load");
    // A high cap lets a client send many requests over one connection before the server closes it.
    server_.set_keep_alive_max_count(100000);
    // Headers and body leave in separate writes: without this, each answer
    // waits for the client's delayed acknowledgement (40 ms on Linux).
    server_.set_tcp_nodelay(true);
    // Short, so that stopping does not wait long for an idle connection.
    server_.set_keep_alive_timeout(1);
    // Both handlers capture this, so the destructor has to stop the server and join its thread
    // before any member goes.
    server_.Post("/hook", [this](const httplib::Request& request, httplib::Response& response) {
        Webhook(request, response);
    });
    // The capture group becomes request.matches[1]. Any method name reaches Erpnext, and
    // TakeCheckin answers unknown ones with a Frappe-style 404 rather than leaving that to the
    // router.
    server_.Post(R"(/api/method/(.+))",
                 [this](const httplib::Request& request, httplib::Response& response) {
                     Erpnext(request, response);
                 });
    // Picks a free port on loopback; a non-positive result means no port could be bound.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test receiver: no port on 127.0.0.1");
    // listen_after_bind blocks until stop(), so it runs on its own thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() only stops a server that runs: wait until it does (connections
    // made before then wait in the listening socket's queue anyway).
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait is bounded: if the server is still not running after 10 s, the constructor returns
    // anyway.
    while (!server_.is_running() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Release comes first so that a handler held by a TakeThenHang fault wakes at once instead of
// waiting out kHoldBound while the server stops.
TestReceiver::~TestReceiver() {
    Release();
    server_.stop();
    thread_.join();
}

std::string TestReceiver::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Faults are appended, so repeated calls keep their order; requests to either route use them up,
// one per request.
void TestReceiver::QueueFaults(std::vector<Fault> faults) {
    std::lock_guard lock(mutex_);
    faults_.insert(faults_.end(), faults.begin(), faults.end());
}

// A second call for the same id replaces its reason.
void TestReceiver::RefuseId(const std::string& id, const std::string& reason) {
    std::lock_guard lock(mutex_);
    refuse_[id] = reason;
}

// Keyed by the field value the check-in request sends, so adding the same value again replaces the
// employee.
void TestReceiver::AddEmployee(const std::string& fieldValue, const std::string& employee,
                               bool active) {
    std::lock_guard lock(mutex_);
    employees_[fieldValue] = {employee, active};
}

// This is a counter, not a flag. Each hold waits for the count to change from the value it saw
// when it began, so one Release frees every hold in progress, and a Release made before a hold
// begins does not free it.
void TestReceiver::Release() {
    std::lock_guard lock(mutex_);
    ++releases_;
    released_.notify_all();
}

std::vector<std::string> TestReceiver::TakenIds() const {
    std::lock_guard lock(mutex_);
    return taken_;
}

// Uses find rather than operator[], so asking about an id never seen returns 0 and adds no entry.
int TestReceiver::TimesReceived(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = times_.find(id);
    return found == times_.end() ? 0 : found->second;
}

int TestReceiver::BadSignatures() const {
    std::lock_guard lock(mutex_);
    return badSignatures_;
}

std::vector<Checkin> TestReceiver::Checkins() const {
    std::lock_guard lock(mutex_);
    return checkins_;
}

std::vector<SeenRequest> TestReceiver::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int TestReceiver::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requestCount_;
}

// Every request that reaches a handler is counted here, including those a fault answers. With
// keepRequests false only the count grows. An empty queue yields None.
Fault TestReceiver::NextFault(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    ++requestCount_;
    if (options_.keepRequests)
        requests_.push_back({request.path, request.headers, request.body, request.params});
    if (faults_.empty()) return Fault::None();
    Fault fault = faults_.front();
    faults_.pop_front();
    return fault;
}

bool TestReceiver::AnswerWithFault(const Fault& fault, const httplib::Request& request,
                                   httplib::Response& response) {
    // None, Drop and Hang all carry status 0 and fall through to the real handler. A Status fault
    // with a status sends only the fault's answer and records nothing as taken.
    if (fault.kind == Fault::Kind::Status && fault.status != 0) {
        Answer(response, fault.status, fault.body, fault.contentType);
        if (!fault.location.empty()) response.set_header("Location", fault.location);
        return true;
    }
    // The body has one "name: value" line per header, in the order of the request's header map.
    if (fault.kind == Fault::Kind::EchoHeaders) {
        std::string echoed;
        for (const auto& [name, value] : request.headers) echoed += name + ": " + value + "\n";
        Answer(response, fault.status, echoed, "text/plain");
        return true;
    }
    return false;
}

// Runs after the handler has filled in the response but before httplib sends it, so what happens
// here decides whether that answer reaches the client.
void TestReceiver::AfterTaking(const Fault& fault, const httplib::Request& request) {
    if (fault.kind == Fault::Kind::TakeThenDrop) {
        // Closed under the server's feet: the client gets no answer at all.
        shutdown(SSL_get_fd(request.ssl), SHUT_RDWR);
    } else if (fault.kind == Fault::Kind::TakeThenHang) {
        // The request is already recorded as taken. The wait gives up the lock, so other handlers
        // and the test's reads can go on while this answer is held.
        std::unique_lock lock(mutex_);
        const unsigned before = releases_;
        released_.wait_for(lock, kHoldBound, [&] { return releases_ != before; });
    }
}

void TestReceiver::Webhook(const httplib::Request& request, httplib::Response& response) {
    const Fault fault = NextFault(request);
    if (AnswerWithFault(fault, request, response)) return;
    // Order matters: the fault comes first, then the taking, then the drop or hold, so Drop and
    // Hang requests still count as received.
    TakeBatch(request, response);
    AfterTaking(fault, request);
}

// The signature is checked over the raw body before parsing. On a mismatch the request is counted
// as bad, answered 401, and nothing in it is taken.
void TestReceiver::TakeBatch(const httplib::Request& request, httplib::Response& response) {
    if (!SignatureMatches(options_.webhookSecret, request.body,
                          request.get_header_value(std::string(kSignatureHeader)))) {
        std::lock_guard lock(mutex_);
        ++badSignatures_;
        Answer(response, 401, "signature does not match", "text/plain");
        return;
    }
    // With no callback and exceptions off, bad JSON gives a discarded value instead of throwing;
    // it is not an object, so it gets a 400.
    const Json batch = Json::parse(request.body, nullptr, false);
    if (!batch.is_object() || !batch.contains("clockings") || !batch["clockings"].is_array()) {
        Answer(response, 400, "not a batch", "text/plain");
        return;
    }
    Json refused = Json::array();
    // The lock is held for the whole batch, so readers see either all of its ids or none.
    std::lock_guard lock(mutex_);
    for (const Json& clocking : batch["clockings"]) {
        const std::string id = clocking.at("id").get<std::string>();
        const auto refuse = refuse_.find(id);
        // times_ counts every arrival. An id joins taken_ only on its first arrival, and only if
        // it is not refused then. For example, "a" sent twice unrefused gives times 2 and one
        // entry in taken_; an id refused on its first arrival never enters taken_.
        if (++times_[id] == 1 && refuse == refuse_.end()) taken_.push_back(id);
        if (refuse != refuse_.end()) refused.push_back({{"id", id}, {"reason", refuse->second}});
    }
    // The answer is always {"refused":[...]}, with an empty array when nothing was refused.
    Answer(response, 200, Json{{"refused", refused}}.dump());
}

void TestReceiver::Erpnext(const httplib::Request& request, httplib::Response& response) {
    const Fault fault = NextFault(request);
    if (AnswerWithFault(fault, request, response)) return;
    TakeCheckin(request, response);
    AfterTaking(fault, request);
}

void TestReceiver::TakeCheckin(const httplib::Request& request, httplib::Response& response) {
    // matches[1] is the method name captured by the route's pattern.
    if (request.matches[1] != options_.erpnextMethod) {
        Answer(response, 404, FrappeError("DoesNotExistError", "Not found"));
        return;
    }
    // The header must equal "token " followed by the configured token exactly; a missing header
    // gives an empty value and fails.
    if (request.get_header_value("Authorization") != "token " + options_.erpnextToken) {
        Answer(response, 401, FrappeError("AuthenticationError", "Invalid token"));
        return;
    }
    const std::string value = request.get_param_value("employee_field_value");
    const std::string time = request.get_param_value("timestamp");
    std::string fieldname = request.get_param_value("employee_fieldname");
    // The field name only appears in messages and in the recorded Checkin; the lookup below uses
    // the value alone.
    if (fieldname.empty()) fieldname = "attendance_device_id";
    if (value.empty() || time.empty()) {
        Answer(
            response, 417,
            FrappeError("ValidationError", "'employee_field_value' and 'timestamp' are required."));
        return;
    }
    // The lookup, the duplicate check and the append happen under one lock, so two concurrent
    // requests for the same employee and time cannot both succeed.
    std::lock_guard lock(mutex_);
    const auto employee = employees_.find(value);
    if (employee == employees_.end()) {
        Answer(response, 417,
               FrappeError("ValidationError",
                           "No Employee found for the given employee field value. '" + fieldname +
                               "': " + value));
        return;
    }
    const std::string link =
        "<a href=\"/app/employee/" + employee->second.name + "\">" + employee->second.name + "</a>";
    if (!employee->second.active) {
        Answer(
            response, 417,
            FrappeError("InactiveEmployeeStatusError",
                        "Transactions cannot be created for an Inactive Employee " + link + "."));
        return;
    }
    // Duplicates are keyed on the employee name and the literal timestamp text. Two field values
    // that map to the same employee therefore collide, while the same instant written differently
    // does not.
    if (!checkinKeys_.insert({employee->second.name, time}).second) {
        Answer(response, 417,
               FrappeError("ValidationError",
                           "This employee already has a log with the same timestamp.<Br>" + link));
        return;
    }
    // device_id and log_type are optional and are stored as empty strings when absent.
    checkins_.push_back({employee->second.name, time, request.get_param_value("device_id"),
                         request.get_param_value("log_type"), fieldname});
    Answer(response, 200,
           Json{{"message", {{"doctype", "Employee Checkin"}, {"time", time}}}}.dump());
}

// The zeroed address has port 0, so bind lets the kernel choose a port and getsockname reads back
// which one. listen is never called, so connects to it are refused.
RefusingPort::RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The || chain stops at the first failure, so bind and getsockname never run on a socket that
    // was not created.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("refusing port: no port on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) close(fd_);
}

std::string RefusingPort::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace kelo::delivery::testing
