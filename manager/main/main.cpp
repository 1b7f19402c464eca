/*
 * Entry point: passes the arguments to Main and returns its exit code.
 */
#include "main/Module1.h"

int main(int argc, char* argv[]) {
    return kelo::manager::Main(argc, argv);
}
