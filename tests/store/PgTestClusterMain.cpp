// kelo-test-pg start|stop FOLDER: the PostgreSQL cluster a CTest run shares
// between its test processes (the fixture PgCluster of tests/store).
// "start" leaves it running; a missing server is no error here: the tests
// then say so themselves.

#include <cstdio>
#include <filesystem>
#include <string>

#include "PgCluster.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s start|stop FOLDER\n", argv[0]);
        return 2;
    }
    const std::string what = argv[1];
    kelo::test::PgCluster cluster(false, argv[2]);
    if (what == "start") {
        const std::string why = cluster.Start();
        if (!why.empty()) std::fprintf(stderr, "no shared PostgreSQL cluster: %s\n", why.c_str());
        return 0;
    }
    if (what == "stop") {
        cluster.Stop();
        std::filesystem::remove_all(argv[2]);
        return 0;
    }
    std::fprintf(stderr, "usage: %s start|stop FOLDER\n", argv[0]);
    return 2;
}
