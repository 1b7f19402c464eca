// kelo_web_fixture STORE: adds FlaggedStore.h's site to the store (created
// when there is none) for the browser tests, and prints the flagged
// clockings' IDs, one a line.

#include <exception>
#include <iostream>

#include "FlaggedStore.h"
#include "store/OpenStore.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kelo_web_fixture STORE\n";
        return 2;
    }
    try {
        for (const std::string& id :
             kelo::web::test::MakeFlaggedStore(*kelo::store::OpenStore(argv[1])))
            std::cout << id << '\n';
    } catch (const std::exception& e) {
        std::cerr << "kelo_web_fixture: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
