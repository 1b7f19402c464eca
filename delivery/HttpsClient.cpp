/*
 * Sends HTTPS POSTs through one libcurl easy handle per client and reports every outcome in an
 * HttpAnswer. The constructor fixes the handle's security and time-out options once. Each Post
 * sets the URL, headers, body and the answer to fill, performs the transfer, then unhooks the
 * header list and body. Collect fills the body from libcurl's write callback and stops past a
 * megabyte, FailureOf sorts libcurl's codes into HttpFailure, and InitCurl runs libcurl's global
 * set-up before any handle or URL object is made.
 */
#include "delivery/HttpsClient.h"

#include "delivery/CurlHandles.h"
#include "delivery/Destination.h"

namespace kelo::delivery {

namespace {

// Receivers answer with a status and a few lines; a megabyte is plenty.
constexpr size_t kMaxAnswerBytes = 1024 * 1024;

HttpFailure FailureOf(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return HttpFailure::Connect;
        case CURLE_OPERATION_TIMEDOUT:
            return HttpFailure::TimedOut;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            return HttpFailure::Certificate;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
            return HttpFailure::Dropped;
        default:
            return HttpFailure::Other;
    }
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<HttpAnswer*>(user);
    const size_t length = size * count;
    // The limit is on the whole answer, not on one chunk. With 1,048,000 bytes kept, a 600-byte
    // chunk makes 1,048,600 > 1,048,576 and stops the transfer. Returning fewer bytes than offered
    // makes libcurl abort, and the TooLarge mark lets Post tell this apart from other failures.
    if (answer->body.size() + length > kMaxAnswerBytes) {
        answer->failure = HttpFailure::TooLarge;
        return 0;  // ends the transfer
    }
    answer->body.append(data, length);
    return length;
}

template <class Value>
void Set(CURL* curl, CURLoption option, Value value) {
    const CURLcode status = curl_easy_setopt(curl, option, value);
    if (status != CURLE_OK)
        throw DeliveryError(std::string("libcurl refused an option: ") +
                            curl_easy_strerror(status));
}

}  // namespace

void InitCurl() {
    // A function-local static runs curl_global_init only on the first call. Its result is kept, so
    // a failed initialisation throws on every later call too.
    static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (status != CURLE_OK)
        throw DeliveryError(std::string("libcurl could not be initialised: ") +
                            curl_easy_strerror(status));
}

// The error buffer lives beside the handle because libcurl writes into it during every transfer of
// that handle.
struct HttpsClient::Handle {
    std::unique_ptr<CURL, CurlDeleter> curl;
    char error[CURL_ERROR_SIZE] = {};
};

HttpsClient::HttpsClient(HttpsOptions options) : handle_(std::make_unique<Handle>()) {
    InitCurl();
    handle_->curl.reset(curl_easy_init());
    if (!handle_->curl) throw DeliveryError("libcurl could not make a handle");
    CURL* curl = handle_->curl.get();
    // Only https is allowed, redirects are not followed, and both the peer's certificate chain and
    // its host name are verified.
    Set(curl, CURLOPT_PROTOCOLS_STR, "https");
    Set(curl, CURLOPT_FOLLOWLOCATION, 0L);
    Set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    Set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caFile.empty()) {
        // Only that authority: the system's store would let any public CA
        // vouch for a receiver that has its own.
        Set(curl, CURLOPT_CAINFO, options.caFile.c_str());
        Set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    // Threads are the caller's business; libcurl must not use signals.
    Set(curl, CURLOPT_NOSIGNAL, 1L);
    const long timeout = static_cast<long>(options.timeout.count());
    Set(curl, CURLOPT_TIMEOUT_MS, timeout);
    // The same figure bounds connecting and the whole transfer, so a 30 s time-out ends a request
    // after 30 s however far it got.
    Set(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    Set(curl, CURLOPT_USERAGENT, "kelo-push");
    Set(curl, CURLOPT_WRITEFUNCTION, &Collect);
    Set(curl, CURLOPT_ERRORBUFFER, handle_->error);
    Set(curl, CURLOPT_POST, 1L);
}

HttpsClient::~HttpsClient() = default;

HttpAnswer HttpsClient::Post(const std::string& url, std::string_view contentType,
                             std::string_view body, const std::vector<std::string>& headers) {
    CURL* curl = handle_->curl.get();
    HttpAnswer answer;

    std::unique_ptr<curl_slist, CurlListDeleter> list;
    // curl_slist_append returns the head of the grown list, which still holds the old nodes, so
    // the old pointer is released rather than freed. On failure the old list stays owned by `list`
    // and is freed with it.
    auto add = [&list](const std::string& header) {
        curl_slist* grown = curl_slist_append(list.get(), header.c_str());
        if (grown == nullptr) throw DeliveryError("out of memory for a request's headers");
        list.release();
        list.reset(grown);
    };
    add("Content-Type: " + std::string(contentType));
    // A batch is sent at once rather than after a 100 Continue round trip.
    add("Expect:");
    for (const std::string& header : headers) add(header);

    // Cleared so that a message left from an earlier request is not reported for this one.
    handle_->error[0] = '\0';
    Set(curl, CURLOPT_URL, url.c_str());
    Set(curl, CURLOPT_HTTPHEADER, list.get());
    // libcurl does not copy POSTFIELDS, so `body` must stay alive through curl_easy_perform. The
    // explicit size means it need not end in a NUL and may hold any bytes.
    Set(curl, CURLOPT_POSTFIELDS, body.data());
    Set(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    Set(curl, CURLOPT_WRITEDATA, &answer);

    const CURLcode status = curl_easy_perform(curl);
    // The list goes now: nothing may point at it after this call.
    Set(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    Set(curl, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));

    if (status != CURLE_OK) {
        if (answer.failure != HttpFailure::TooLarge) answer.failure = FailureOf(status);
        std::string what = handle_->error[0] != '\0' ? handle_->error : curl_easy_strerror(status);
        if (answer.failure == HttpFailure::TooLarge)
            what = "the answer is longer than " + std::to_string(kMaxAnswerBytes) + " bytes";
        answer.error = "POST " + DescribeUrl(url) + ": " + what;
        answer.body.clear();
        return answer;
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    char* type = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr)
        answer.contentType = type;
    char* location = nullptr;
    // With FOLLOWLOCATION off, libcurl still reports where a redirect would have gone, which
    // RedirectReason then shows.
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr)
        answer.location = location;
    return answer;
}

std::string DescribeUrl(const std::string& url) {
    InitCurl();
    std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return "(unreadable URL)";
    CurlText scheme, host, port, path;
    curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0);
    curl_url_get(parsed.get(), CURLUPART_HOST, &host.text, 0);
    curl_url_get(parsed.get(), CURLUPART_PORT, &port.text, 0);
    curl_url_get(parsed.get(), CURLUPART_PATH, &path.text, 0);
    std::string text =
        std::string(scheme.text ? scheme.text : "") + "://" + (host.text ? host.text : "");
    if (port.text) text += std::string(":") + port.text;
    return text + (path.text ? path.text : "");
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    InitCurl();
    // Every byte outside letters, digits and -._~ is percent-encoded, so {"a b", "x&y"} gives
    // "a%20b=x%26y". Pairs are joined with '&' in the given order.
    auto escape = [](const std::string& text) {
        CurlText escaped(curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size())));
        if (escaped.text == nullptr) throw DeliveryError("out of memory for a form");
        return std::string(escaped.text);
    };
    std::string body;
    for (const auto& [name, value] : fields) {
        if (!body.empty()) body += '&';
        body += escape(name) + '=' + escape(value);
    }
    return body;
}

}  // namespace kelo::delivery
