#pragma once
// Module1: starts the program, one instance at a time.

namespace kelo::manager {

// The application's name and icon, set once the application object exists;
// and a write past a file-size limit fails rather than ending the program.
void ConfigureApplication();
// Runs the program; returns its exit code. A second instance ends at once,
// silently, with 0.
int Main(int argc, char* argv[]);

}  // namespace kelo::manager
