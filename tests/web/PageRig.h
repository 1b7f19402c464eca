#pragma once
// A page of the web console called as the server calls it, without the
// server: a site over a SQLite store in a fresh folder, a visitor of a
// chosen role, the request's fields; what the page audited is kept.

#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "FlaggedStore.h"
#include "TempDir.h"
#include "collect/CollectConfigFile.h"
#include "store/OpenStore.h"
#include "web/Page.h"
#include "web/WebApp.h"

namespace kelo::web::test {

class RigSite : public Site {
  public:
    RigSite(std::string where, cli::ConfigFile config)
        : where_(std::move(where)), config_(std::move(config)) {}

    store::StoreBackend& Store() override {
        if (!store_) store_ = store::OpenStore(where_);
        return *store_;
    }
    const cli::ConfigFile& Config() const override { return config_; }
    void Audit(std::string_view action, std::string_view detail) override {
        audit.push_back(std::string(action) + ": " + std::string(detail));
    }
    std::string Now() const override { return now; }

    std::string now = "2025-03-10T12:00:00";
    std::vector<std::string> audit;

  private:
    std::string where_;
    cli::ConfigFile config_;
    std::unique_ptr<store::StoreBackend> store_;
};

// Key 1 in, key 2 out.
constexpr const char* kInAndOut = "[keys]\n1 = \"in\"\n2 = \"out\"\n";

struct PageRig {
    // `configText` after the store's line: the configuration's tables.
    explicit PageRig(const std::string& configText = kInAndOut) {
        const std::string text = "store = \"" + where + "\"\n" + configText;
        config = cli::ParseConfigFile(text, configFile);
        std::ofstream(configFile) << text;
        AddPages(app);
    }

    // The store of FlaggedStore.h; the flagged clockings' stable IDs.
    std::vector<std::string> FlaggedStore() { return MakeFlaggedStore(*OpenStore()); }

    // The store as a new request opens it.
    std::unique_ptr<store::StoreBackend> OpenStore() const { return store::OpenStore(where); }

    // `fields` as form fields (POST) or the query (GET); `files` as the
    // parts of a multipart form.
    PageAnswer Call(WebApp::Method method, const std::string& path, Role role,
                    const httplib::Params& fields = {},
                    const httplib::MultipartFormDataMap& files = {},
                    const std::string& user = "ann") {
        const WebApp::Route* route = app.Find(method, path);
        if (!route) {
            ADD_FAILURE() << "no route " << path;
            return {};
        }
        if (role < route->least) return PageAnswer::Refused(403, "below the route's role");
        httplib::Request http;
        http.method = method == WebApp::Method::Get ? "GET" : "POST";
        http.path = path;
        http.params = fields;
        http.files = files;
        const Visitor visitor{user, role, "rig-csrf-token"};
        RigSite site(where, config);
        site.now = now;
        const PageAnswer answer = route->handler({visitor, http, site});
        audit.insert(audit.end(), site.audit.begin(), site.audit.end());
        return answer;
    }
    PageAnswer Get(const std::string& path, Role role, const httplib::Params& query = {},
                   const std::string& user = "ann") {
        return Call(WebApp::Method::Get, path, role, query, {}, user);
    }
    PageAnswer Post(const std::string& path, Role role, const httplib::Params& fields,
                    const std::string& user = "ann") {
        return Call(WebApp::Method::Post, path, role, fields, {}, user);
    }

    kelo::test::TempDir dir;
    std::string where = dir / "kelo.db";
    std::string configFile = dir / "kelo.toml";
    cli::ConfigFile config;
    WebApp app;
    std::string now = "2025-03-10T12:00:00";
    std::vector<std::string> audit;
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace kelo::web::test
