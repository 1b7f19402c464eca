#pragma once
// HTTPS POSTs through libcurl, one connection kept alive per client.
// Certificates are verified against the system's store, or only against
// `caFile` when one is given; there is no way to turn that off. Redirects
// are not followed: a receiver that moved is reported, so that data never
// goes to a host nobody configured. Every request has a total time-out.
// Error texts name the request by origin and path only (no query, no user
// part) and never carry a header's value.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelo::delivery {

// Why a request got no complete answer.
enum class HttpFailure {
    None,         // an answer came: see status
    Connect,      // refused, unreachable, or the name did not resolve
    TimedOut,     // the total time-out passed
    Certificate,  // the receiver's certificate was not trusted or not for that host
    Dropped,      // the connection closed before the answer was complete
    TooLarge,     // the answer was longer than a receiver has reason to send
    Other,
};

struct HttpAnswer {
    HttpFailure failure = HttpFailure::None;
    long status = 0;          // the HTTP status, when an answer came
    std::string contentType;  // as the receiver sent it
    std::string body;
    std::string location;  // where a redirect pointed (not followed)
    std::string error;     // what failed, when failure is not None

    bool Answered() const { return failure == HttpFailure::None; }
};

struct HttpsOptions {
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    std::string caFile;  // PEM; empty: the system's certificate store
};

class HttpsClient {
  public:
    explicit HttpsClient(HttpsOptions options);
    ~HttpsClient();
    HttpsClient(const HttpsClient&) = delete;
    HttpsClient& operator=(const HttpsClient&) = delete;

    // POSTs `body` to `url` (https only) with the extra `headers`
    // ("Name: value"). Failures come back in the answer, never thrown.
    HttpAnswer Post(const std::string& url, std::string_view contentType, std::string_view body,
                    const std::vector<std::string>& headers);

  private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// `url` as error texts show it: scheme, host, port and path, without a user
// part, query or fragment; "(unreadable URL)" when it does not parse.
std::string DescribeUrl(const std::string& url);

// name=value pairs as an application/x-www-form-urlencoded body.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace kelo::delivery
