#pragma once
// A clocking as it is handed on to another system: plain values, nothing of
// the store or the line. Texts are UTF-8 as far as the store holds them so;
// the encoders replace what is not.

#include <string>

namespace kelo::delivery {

// Whether a clocking starts or ends a stretch of work, as the key's meaning
// says; Unknown when the key has none.
enum class LogType { Unknown, In, Out };

// "IN", "OUT", or "" for Unknown.
const char* LogTypeText(LogType type);

struct Clocking {
    std::string id;         // stable across runs and backends: the receiver's idempotency key
    std::string timestamp;  // local wall-clock "yyyy-mm-ddThh:mm:ss"; "" when unreadable
    std::string zone;       // the zone of that wall-clock ("Europe/Berlin")
    std::string card;
    int key = 0;
    std::string terminal;  // the terminal's name
    std::string employee;  // the employee number; "" when the card is nobody's
    std::string name;      // the employee's name; "" when unknown
    LogType logType = LogType::Unknown;
};

}  // namespace kelo::delivery
