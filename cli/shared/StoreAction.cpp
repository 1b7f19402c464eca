/*
 * Runs a command's action with the store's failures turned into exit statuses and messages on the
 * invocation's error stream. While the action runs, the database server's messages are sent to
 * that stream as "kelo: " lines, and a guard object removes that logger on every way out, whether
 * the action returns or throws.
 */
#include "shared/StoreAction.h"

#include <ostream>

#include "collector/CollectConfig.h"
#include "shared/ExitStatus.h"
#include "shared/OutputFile.h"
#include "shared/UsageError.h"
#include "store/ServerMessageLog.h"
#include "store/StoreLocation.h"

namespace kelo::cli {

Action OnTheStore(Action action) {
    return [action](const Invocation& in) -> int {
        // The logger captures `in` by reference, so it must be removed before `in` goes away; the
        // Unlog guard below does that.
        store::SetServerMessageLog([&in](store::ServerMessageLevel, const std::string& line) {
            in.err << "kelo: " << line << '\n' << std::flush;
        });
        // A destructor clears the logger even when an exception leaves the try block, so no later
        // store message writes to a finished invocation's stream.
        struct Unlog {
            ~Unlog() { store::SetServerMessageLog(nullptr); }
        } unlog;
        try {
            return action(in);
        } catch (const store::StoreNameError& e) {
            in.err << "kelo: " << e.what() << '\n';
            return kUsage;
        } catch (const store::StoreError& e) {
            in.err << "kelo: store: " << e.what() << '\n';
            return kStoreFailed;
        } catch (const UsageError&) {
            throw;
        } catch (const FileError&) {
            throw;
        } catch (const collector::ConfigError&) {
            throw;
        } catch (const std::exception& e) {
            // Whatever else went wrong while the store was read or written.
            in.err << "kelo: store: " << e.what() << '\n';
            return kStoreFailed;
        }
    };
}

}  // namespace kelo::cli
