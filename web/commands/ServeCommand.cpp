#include "web/commands/ServeCommand.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <ostream>
#include <thread>

#include "readers/StoreChoice.h"
#include "shared/CommandLine.h"
#include "shared/ExitStatus.h"
#include "shared/Signals.h"
#include "shared/StoreAction.h"
#include "shared/UsageError.h"
#include "web/Passwords.h"
#include "web/WebApp.h"
#include "web/WebServer.h"

namespace kelo::web {

namespace {

struct ServeOptions {
    cli::StoreChoice store;
    std::string listen;
    ServeSettings settings;
};

// The signals held back in this thread and in those it starts (the server's)
// until the returned mask is set again: only the thread that waits for them
// takes them.
sigset_t HoldSignals() {
    sigset_t signals, before;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    return before;
}

// The configuration's [serve] where the options say nothing: a certificate
// and its key come both from the options or both from the file.
void ApplyServeConfig(const cli::ServeConfig& file, ServeOptions& o) {
    if (o.listen.empty()) o.listen = file.listen;
    if (o.settings.tlsCert.empty() && o.settings.tlsKey.empty()) {
        o.settings.tlsCert = file.tlsCert;
        o.settings.tlsKey = file.tlsKey;
    }
    o.settings.behindProxy = o.settings.behindProxy || file.behindProxy;
}

int Serve(ServeOptions& o, const cli::Invocation& in) {
    ApplyServeConfig(o.store.Config().serve, o);
    if (!o.listen.empty()) ParseListen(o.listen, o.settings);
    if (const std::string why = WhyNotServe(o.settings); !why.empty())
        throw cli::UsageError("serve: " + why);
    const cli::ConfigFile& config = o.store.Config();
    // Made and brought up to date once here; each request then opens its
    // own connection, read-only for a page.
    const size_t users = o.store.OpenForWriting()->Users().size();
    WebApp app;
    AddPages(app);
    const cli::StoreChoice& choice = o.store;
    WebServer server(
        app, config,
        [&choice, &in](store::StoreAccess access) {
            // A page's connection is short: its file's pages are mapped.
            return access == store::StoreAccess::ReadOnly
                       ? choice.OpenForReading(in.err, {.mappedReads = true})
                       : choice.OpenForWriting();
        },
        o.settings);
    // The hash an unknown name is checked against is made now, so that the
    // first such login takes no longer than the others.
    SpendPasswordCheck("");
    const int port = server.Bind();
    const bool v6 = o.settings.host.find(':') != std::string::npos;
    in.out << "kelo serve: listening on " << (o.settings.Tls() ? "https" : "http") << "://"
           << (v6 ? "[" + o.settings.host + "]" : o.settings.host) << ':' << port << "/"
           << (o.settings.behindProxy ? " (behind a proxy)" : "") << '\n'
           << std::flush;
    if (users == 0)
        in.err << "kelo serve: no user can log in yet: add the first with kelo user add NAME "
                  "--role admin"
               << (o.store.config.empty() ? "" : " --config " + o.store.config) << '\n'
               << std::flush;
    cli::CatchSignals(cli::SignalMode::Service);
    const sigset_t before = HoldSignals();
    std::thread serving([&server] { server.Serve(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // SIGHUP asks for nothing here: taken, so that the wait waits again.
    while (!cli::StopRequested()) {
        cli::WaitForSignal(60 * 1000);
        cli::TakeReload();
    }
    server.Stop();
    serving.join();
    in.out << "kelo serve: stopped\n" << std::flush;
    return cli::kOk;
}

}  // namespace

void AddServeCommand(cli::CommandLine& commandLine) {
    auto o = std::make_shared<ServeOptions>();
    CLI::App* cmd = commandLine.App().add_subcommand(
        "serve",
        "The web console over the store: terminals, who is in, hours, review, people, for "
        "the users kelo user adds. Listens on 127.0.0.1:8080 unless told; another address "
        "only with TLS or behind a reverse proxy. Stops on SIGTERM or SIGINT.");
    o->store.AddOptions(cmd);
    cmd->add_option("--listen", o->listen,
                    "The address and port to listen on (default 127.0.0.1:8080; port 0: any "
                    "free one, said on standard output)")
        ->option_text("ADDR:PORT");
    cmd->add_option("--tls-cert", o->settings.tlsCert,
                    "Serve HTTPS with this certificate (PEM; the chain after it)")
        ->option_text("FILE");
    cmd->add_option("--tls-key", o->settings.tlsKey, "The certificate's private key (PEM)")
        ->option_text("FILE");
    cmd->add_flag("--behind-proxy", o->settings.behindProxy,
                  "A reverse proxy on this computer terminates TLS and forwards here: its "
                  "X-Forwarded-For and X-Forwarded-Proto are believed (from loopback only) and "
                  "cookies are marked Secure");
    cmd->add_option("--threads", o->settings.threads, "Requests answered at once (default 8)")
        ->check(CLI::Range(1, 256));
    cmd->callback([&commandLine, cmd, o] {
        commandLine.Choose(
            *cmd, cli::OnTheStore([o](const cli::Invocation& in) { return Serve(*o, in); }));
    });
}

}  // namespace kelo::web
