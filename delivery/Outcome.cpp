/*
 * Names an OutcomeKind in lower case. Retry, and any value outside the three kinds, both give
 * "retry".
 */
#include "delivery/Outcome.h"

namespace kelo::delivery {

const char* OutcomeKindText(OutcomeKind kind) {
    switch (kind) {
        case OutcomeKind::Delivered:
            return "delivered";
        case OutcomeKind::Parked:
            return "parked";
        case OutcomeKind::Retry:
            break;
    }
    return "retry";
}

}  // namespace kelo::delivery
