// `kelo clock`: read the terminal's clock, set it, or set it to this
// computer's.

#include <CLI/CLI.hpp>
#include <regex>

#include "line/LineCommands.h"

namespace kelo::cli {

namespace {

// "2026-12-25T08:30:00" or "2026-12-25 08:30" (ISO 8601, the terminal's local
// time) in the terminal's form "2026/12/25 08:30:00"; other text as given.
std::string TerminalClockText(const std::string& text) {
    // regex_match must match the whole text, so "2026-12-25 08:30" becomes "2026/12/25 08:30:00",
    // missing seconds read as 00. Any other text, such as the terminal's own form, is passed on
    // unchanged.
    static const std::regex iso(R"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(:(\d{2}))?)");
    std::smatch m;
    if (!std::regex_match(text, m, iso)) return text;
    return m[1].str() + "/" + m[2].str() + "/" + m[3].str() + " " + m[4].str() + ":" + m[5].str() +
           ":" + (m[7].matched ? m[7].str() : "00");
}

}  // namespace

// "clock" alone reads the terminal's clock; "clock set" and "clock sync" write it, and at most one
// of these may be given.
void AddClockCommands(CommandLine& commandLine, const OpenTerminals& open) {
    CLI::App* clock =
        commandLine.App().add_subcommand("clock", "Read the terminal's clock: yyyy/mm/dd hh:mm:ss");
    CLI::App* set = clock->add_subcommand("set", "Set the terminal's clock");
    auto words = std::make_shared<std::vector<std::string>>();
    // Up to two words are taken, so an unquoted "yyyy/mm/dd hh:mm:ss" arrives split in two and is
    // joined with one space before conversion.
    set->add_option("time", *words,
                    "\"yyyy/mm/dd hh:mm:ss\", or ISO 8601: 2026-12-25T08:30:00 (local time; "
                    "the seconds may be left out)")
        ->required()
        ->expected(1, 2);
    CLI::App* sync =
        clock->add_subcommand("sync", "Set the terminal's clock to this computer's local time");
    clock->require_subcommand(0, 1);

    ChooseOnTheTerminals(commandLine, *clock, open,
                         [](TerminalCommands& t) { return t.ReadClock(); });
    ChooseOnTheTerminals(commandLine, *set, open, [words](TerminalCommands& t) {
        std::string text = (*words)[0];
        if (words->size() == 2) text += " " + (*words)[1];
        return t.SetClock(TerminalClockText(text));
    });
    ChooseOnTheTerminals(commandLine, *sync, open,
                         [](TerminalCommands& t) { return t.SyncClock(); });
}

}  // namespace kelo::cli
