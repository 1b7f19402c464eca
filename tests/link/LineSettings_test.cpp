#include "link/LineSettings.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

// The terminal's four parities: the name a user types (any letter case),
// and the line the control sets for it.
struct ParityCase {
    std::string name;
    ParityType type;
    std::string settings;  // at 4800 baud
};

TEST(TerminalParityTest, NamesAndLines) {
    const ParityCase cases[] = {
        {"none", ParityType::None, "4800,N,8,1"},
        {"EVEN", ParityType::Even, "4800,E,7,1"},
        {"Mark", ParityType::Mark, "4800,M,7,1"},
        {"odd", ParityType::Odd, "4800,O,7,1"},
    };
    for (const ParityCase& c : cases) {
        const ParityEntry* entry = FindParity(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->type, c.type) << c.name;
        EXPECT_EQ(FindParity(c.type), entry) << c.name;
        EXPECT_EQ(TerminalSettingsText(4800, c.type), c.settings) << c.name;
        // What the control sets, the serial component reads back unchanged.
        EXPECT_EQ(ParseLineSettings(c.settings), TerminalLine(4800, c.type)) << c.name;
    }
}

TEST(TerminalParityTest, UnknownParityHasNoLine) {
    for (const char* name : {"", "od", "oddd", "space", "n"}) EXPECT_EQ(FindParity(name), nullptr);
    EXPECT_EQ(FindParity(ParityType::Unkown), nullptr);
    EXPECT_FALSE(TerminalLine(9600, ParityType::Unkown));
    // The speed alone: no serial component takes it, so the exchange fails.
    EXPECT_EQ(TerminalSettingsText(9600, ParityType::Unkown), "9600");
    EXPECT_FALSE(ParseLineSettings(TerminalSettingsText(9600, ParityType::Unkown)));
}

}  // namespace
}  // namespace kelo
