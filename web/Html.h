#pragma once
// Text into HTML. Every text a page writes that came from the store, the
// configuration or the request goes through Escape.
//
// Added to what the pages were first promised: TimeText.

#include <string>
#include <string_view>

namespace kelo::web {

// & < > " ' as entities; a control character as its picture (NUL as
// U+2400). UTF-8 (what the store holds: a name from payroll's
// list, a card the collector made text of) is kept as it is; a byte of 0x80
// or more that is not part of a well-formed UTF-8 character is written as
// the character of its value (&#NNN;), so the page stays valid whatever
// bytes it is given.
std::string Escape(std::string_view text);

// A stored time ("yyyy-mm-ddThh:mm:ss") as people read it, escaped:
// "yyyy-mm-dd hh:mm:ss". Any other text is only escaped.
std::string TimeText(std::string_view stored);

}  // namespace kelo::web
