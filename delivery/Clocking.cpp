/*
 * Maps a LogType to the text the encoders write: "IN", "OUT", or an empty text for Unknown.
 */
#include "delivery/Clocking.h"

namespace kelo::delivery {

const char* LogTypeText(LogType type) {
    switch (type) {
        case LogType::In:
            return "IN";
        case LogType::Out:
            return "OUT";
        case LogType::Unknown:
            break;
    }
    return "";
}

}  // namespace kelo::delivery
