#pragma once
// Where the messages a database server sends besides results (PostgreSQL's
// notices and warnings) go: the program's log, one line each with its
// priority. The store never prints them itself.

#include <functional>
#include <string>

namespace kelo::store {

enum class ServerMessageLevel { Warning, Notice };
using ServerMessageLog = std::function<void(ServerMessageLevel, const std::string& line)>;

// For every connection of this process; the messages are dropped while none
// is set. Called from the thread of the connection.
void SetServerMessageLog(ServerMessageLog log);

}  // namespace kelo::store
