// `kelo user` and `kelo serve` as a program: users added with a password
// from standard input, refused names and passwords, no password asked for
// when there is no terminal to type it at; serve refusing an open address
// without TLS, saying how to add the first user, and stopping cleanly on
// SIGTERM.

#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <iterator>

#include "RunProgram.h"
#include "ServingProgram.h"
#include "TempDir.h"

namespace kelo::test {
namespace {

Outcome Kelo(const std::vector<std::string>& args, const std::string& input = "") {
    RunSetup setup;
    setup.input = input;
    return RunProgram(KELO_PROGRAM, args, setup);
}

// A fresh store file in a temporary directory, so every command below sees only the users this
// test adds and all share that one store.
TEST(UserCommands, AddListChangeAndRemove) {
    TempDir dir;
    const std::string store = dir / "attendance.db";
    Outcome added =
        Kelo({"user", "add", "ada", "--role", "admin", "--password-stdin", "--store", store},
             "a long enough password\n");
    ASSERT_EQ(0, added.status) << added.err;
    EXPECT_EQ("added ada as admin\n", added.out);
    // One case a command must refuse: its arguments without --store, the text given on standard
    // input, and a piece of the error message that must appear.
    struct Refusal {
        std::vector<std::string> args;
        std::string input;
        std::string says;
    };
    for (const Refusal& r : {
             // The first case reuses "ada", added above, so it checks the duplicate-name refusal
             // rather than a bad argument.
             Refusal{{"user", "add", "ada", "--role", "clerk", "--password-stdin"},
                     "another long password\n",
                     "there is a user \"ada\" already"},
             Refusal{{"user", "add", "bob", "--role", "clerk", "--password-stdin"},
                     "short\n",
                     "shorter than 10"},
             Refusal{{"user", "add", "bob", "--role", "clerk", "--password-stdin"},
                     "\n",
                     "the password is empty"},
             Refusal{{"user", "add", "bob", "--role", "boss", "--password-stdin"},
                     "a long enough password\n",
                     "viewer, clerk or admin"},
             Refusal{{"user", "add", "bob smith", "--role", "clerk", "--password-stdin"},
                     "a long enough password\n",
                     "letters, digits"},
             Refusal{{"user", "add", "bob", "--role", "clerk"},
                     "a long enough password\n",
                     "--password-stdin"},
             Refusal{{"user", "remove", "nobody"}, "", "there is no user \"nobody\""},
         }) {
        std::vector<std::string> args = r.args;
        // --store goes last on every case so all the refusals hit the same store as the successful
        // commands.
        args.insert(args.end(), {"--store", store});
        const Outcome refused = Kelo(args, r.input);
        // Every refusal must exit with status 2, and the expected text is printed on failure to
        // show which case broke.
        EXPECT_EQ(2, refused.status) << r.says;
        EXPECT_NE(std::string::npos, refused.err.find(r.says)) << refused.err;
    }
    // bob is added as a viewer and then moved to clerk, so the listing's "bob   clerk" below shows
    // that set-role took effect, not the role given at add.
    ASSERT_EQ(0,
              Kelo({"user", "add", "bob", "--role", "viewer", "--password-stdin", "--store", store},
                   "a long enough password\n")
                  .status);
    ASSERT_EQ(0, Kelo({"user", "set-role", "bob", "--role", "clerk", "--store", store}).status);
    ASSERT_EQ(0, Kelo({"user", "passwd", "bob", "--password-stdin", "--store", store},
                      "a new long password\n")
                     .status);
    const Outcome listed = Kelo({"user", "list", "--store", store});
    // The expected spacing between name and role is exact, so any change to the list's column
    // padding breaks these finds.
    EXPECT_NE(std::string::npos, listed.out.find("ada   admin")) << listed.out;
    EXPECT_NE(std::string::npos, listed.out.find("bob   clerk")) << listed.out;
    EXPECT_EQ(std::string::npos, listed.out.find("argon2")) << "no hash is ever printed";
    ASSERT_EQ(0, Kelo({"user", "remove", "bob", "--store", store}).status);
    // After removal the listing must not mention bob at all.
    EXPECT_EQ(std::string::npos, Kelo({"user", "list", "--store", store}).out.find("bob"));
}

// Binding to every address with neither TLS nor --behind-proxy must exit 2 and name both ways to
// make it acceptable; a certificate given without its key is refused the same way.
TEST(ServeCommand, AnOpenAddressWithoutTlsOrAProxyIsRefused) {
    TempDir dir;
    const Outcome refused =
        Kelo({"serve", "--store", dir / "attendance.db", "--listen", "0.0.0.0:8080"});
    EXPECT_EQ(2, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("--tls-cert FILE --tls-key FILE")) << refused.err;
    EXPECT_NE(std::string::npos, refused.err.find("--behind-proxy")) << refused.err;
    const Outcome halfTls =
        Kelo({"serve", "--store", dir / "attendance.db", "--tls-cert", "c.pem"});
    EXPECT_EQ(2, halfTls.status);
    EXPECT_NE(std::string::npos, halfTls.err.find("go together")) << halfTls.err;
}

TEST(ServeCommand, ServesOnAFreePortSaysHowToAddTheFirstUserAndStopsOnSigterm) {
    TempDir dir;
    ServingProgram serve(KELO_PROGRAM,
                         {"serve", "--store", dir / "attendance.db", "--listen", "127.0.0.1:0"},
                         dir / "serve.err");
    const std::string& said = serve.FirstLine();
    ASSERT_TRUE(said.starts_with("kelo serve: listening on http://127.0.0.1:")) << said;
    const int port = std::stoi(said.substr(said.rfind(':') + 1));
    httplib::Client client("127.0.0.1", port);
    const auto login = client.Get("/login");
    ASSERT_TRUE(login);
    EXPECT_EQ(200, login->status);
    // The store has no users, so the login page must show the command for adding the first
    // administrator.
    EXPECT_NE(std::string::npos, login->body.find("kelo user add NAME --role admin"));
    // The program must end with status 0 when stopped, the SIGTERM stop the test's name describes.
    EXPECT_EQ(0, serve.Stop());
    std::ifstream errFile(dir / "serve.err");
    // Reads the whole of serve.err; the empty braces make the end-of-stream iterator.
    const std::string err((std::istreambuf_iterator<char>(errFile)), {});
    EXPECT_NE(std::string::npos,
              err.find("no user can log in yet: add the first with kelo user add"))
        << err;
}

}  // namespace
}  // namespace kelo::test
