#pragma once
// `kelo serve` started as the program it is, on a free loopback port, for the
// web benchmark: a user added with `kelo user add`, the server stopped with
// SIGTERM when this ends; and logged-in clients of it.

#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelo::bench {

// Runs `program args` with `input` on its standard input and its standard
// output read back; its exit status.
inline int RunWithInput(const std::string& program, std::vector<std::string> args,
                        const std::string& input) {
    int in[2];
    if (pipe(in) != 0) throw std::runtime_error("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        close(in[0]);
        close(in[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    (void)!write(in[1], input.data(), input.size());
    close(in[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ServedConsole {
  public:
    // `kelo serve --config CONFIG --listen 127.0.0.1:0`; waits for the port
    // it says on its standard output.
    ServedConsole(const std::string& kelo, const std::string& config) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(kelo.c_str(), kelo.c_str(), "serve", "--config", config.c_str(), "--listen",
                  "127.0.0.1:0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string said;
        char buffer[256];
        const std::string mark = "http://127.0.0.1:";
        auto told = [&] {
            const size_t at = said.find(mark);
            return at != std::string::npos && said.find('\n', at) != std::string::npos;
        };
        while (!told()) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            said.append(buffer, static_cast<size_t>(n));
        }
        out_ = out[0];
        const size_t at = said.find(mark);
        if (at == std::string::npos) {
            Stop();
            throw std::runtime_error("kelo serve did not start: " + said);
        }
        port_ = std::stoi(said.substr(at + mark.size()));
    }
    ~ServedConsole() { Stop(); }
    ServedConsole(const ServedConsole&) = delete;
    ServedConsole& operator=(const ServedConsole&) = delete;

    int Port() const { return port_; }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int port_ = 0;
};

// The value of cookie `name` among a response's Set-Cookie headers.
inline std::string SetCookieValue(const httplib::Result& res, const std::string& name) {
    if (!res) return {};
    const size_t count = res->get_header_value_count("Set-Cookie");
    for (size_t i = 0; i < count; ++i) {
        const std::string header = res->get_header_value("Set-Cookie", i);
        if (header.rfind(name + "=", 0) == 0)
            return header.substr(name.size() + 1, header.find(';') - name.size() - 1);
    }
    return {};
}

// Logs in through the login page as a browser does; the session's cookie
// header ("kelo_session=..."), "" when refused.
inline std::string LogIn(int port, const std::string& user, const std::string& password) {
    httplib::Client client("127.0.0.1", port);
    const httplib::Result page = client.Get("/login");
    const std::string token = SetCookieValue(page, "kelo_login");
    if (token.empty()) return {};
    const httplib::Headers headers{{"Cookie", "kelo_login=" + token}};
    const httplib::Result in = client.Post(
        "/login", headers,
        httplib::Params{{"csrf", token}, {"user", user}, {"password", password}, {"next", ""}});
    const std::string session = SetCookieValue(in, "kelo_session");
    return session.empty() ? std::string() : "kelo_session=" + session;
}

}  // namespace kelo::bench
