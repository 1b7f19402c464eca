#pragma once
// Owners for what libcurl hands out, and its one-time start.

#include <curl/curl.h>

namespace kelo::delivery {

// Starts libcurl once per process; raises DeliveryError when it cannot.
void InitCurl();

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// A text libcurl allocated.
struct CurlText {
    char* text = nullptr;
    CurlText() = default;
    explicit CurlText(char* owned) : text(owned) {}
    ~CurlText() { curl_free(text); }
    CurlText(const CurlText&) = delete;
    CurlText& operator=(const CurlText&) = delete;
};

}  // namespace kelo::delivery
