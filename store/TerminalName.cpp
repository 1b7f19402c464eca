/*
 * Pads a one-digit number to two, so 5 gives "terminal-05" and 31 gives "terminal-31".
 */
#include "store/TerminalName.h"

namespace kelo::store {

std::string DefaultTerminalName(int number) {
    std::string digits = std::to_string(number);
    if (digits.size() < 2) digits.insert(0, 1, '0');
    return "terminal-" + digits;
}

}  // namespace kelo::store
