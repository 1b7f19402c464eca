/*
 * Checks clsConfig's property puts, its Refresh decoding, its Commit encoding and GetDevVersion,
 * mostly against a scripted terminal line provided by ConfigRig. Fields holds a snapshot of every
 * property, Read fills it from the getters and Apply writes it back through the puts, so one
 * EXPECT_EQ compares all properties at once. Each Refresh or Commit test first scripts the
 * expected exchange with AnswerRecord, AnswerWrite or line->Expect, then runs the call. It then
 * checks the properties, OrgData, the control's IDLen and ErrorCode, and whether the script was
 * met.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "ConfigRig.h"

namespace kelo {
namespace {

using test::ConfigRig;
using test::ExpectError;
using test::Hex;

// Every field of the configuration record, as the properties show it.
struct Fields {
    // Field order must match the getter order in Read and the brace lists below, since both build
    // Fields by aggregate initialisation.
    int16_t id = 0;
    ParityType parity = ParityType::None;
    int16_t baud = 0;
    int16_t cardType = 0;
    bool magnetic = false;
    bool yearkeep = false;
    PWDType pwd = PWDType::None;
    bool display = false;
    bool ascii = false;
    int16_t address = 0;
    int16_t length = 0;
    int16_t door = 0;
    // Member-wise equality lets a test compare a whole decoded record against one expected
    // snapshot.
    bool operator==(const Fields&) const = default;
};

// Lets gtest print a Fields value on failure; parity and pwd are printed as plain integers, so
// out-of-range values read back from a record still show.
std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << "{id " << f.id << ", parity " << static_cast<int>(f.parity) << ", baud " << f.baud
              << ", card " << f.cardType << ", magnetic " << f.magnetic << ", year " << f.yearkeep
              << ", pwd " << static_cast<int>(f.pwd) << ", display " << f.display << ", ascii "
              << f.ascii << ", address " << f.address << ", length " << f.length << ", door "
              << f.door << "}";
}

// Builds a Fields value positionally, so each getter here must stay in the same slot as its member
// in Fields.
Fields Read(const clsConfig& c) {
    return {c.ID(),       c.Parity(),   c.BaudRate(),  c.MagneticCardType(), c.MagneticInput(),
            c.Yearkeep(), c.PWDCheck(), c.DisplayID(), c.StoreIDinASCII(),   c.IDAddress(),
            c.IDLength(), c.DoorOpen()};
}

// Through the puts; the card type goes first since it bounds IDLength.
void Apply(clsConfig& c, const Fields& f) {
    c.SetMagneticCardType(f.cardType);
    c.SetID(f.id);
    c.SetParity(f.parity);
    c.SetBaudRate(f.baud);
    c.SetMagneticInput(f.magnetic);
    c.SetYearkeep(f.yearkeep);
    c.SetPWDCheck(f.pwd);
    c.SetDisplayID(f.display);
    c.SetStoreIDinASCII(f.ascii);
    c.SetIDAddress(f.address);
    c.SetIDLength(f.length);
    c.SetDoorOpen(f.door);
}

// Terminal 5 on 9600 baud, odd parity, card type 1 read by hand, year kept,
// both codes checked, ID shown, ID from position 20, ten characters long.
const Fields kExample{5,    ParityType::Odd, 9600, 1,  false, true, PWDType::Both,
                      true, false,           20,   10, 3};
// The twelve-character record that Refresh decodes into kExample and that Commit sends for it; the
// Refresh and Commit tests rely on the two matching.
const std::string kExampleRecord = "353757140:03";

// ---------------------------------------------------------------------------
// Puts

enum class Outcome { Stored, Refused, Ignored };

// One row of the put table: the property to set, the card type in force, a setter and getter pair
// working on int, the value to try, and the expected outcome.
struct PutCase {
    const char* what;
    int16_t cardType;  // in force at the put
    // Takes int, not int16_t, so out-of-range rows such as 32768 reach the setter's own cast.
    std::function<void(clsConfig&, int)> put;
    std::function<int(const clsConfig&)> get;
    int value;
    Outcome outcome;
    // Only the PWDCheck overflow rows override this default; every other refusal must raise
    // MistakeValue.
    int32_t error = err::MistakeValue;  // when refused
};

TEST(ConfigPutTest, ChecksEachPropertyAtItsLimits) {
    auto id = [](clsConfig& c, int v) { c.SetID(static_cast<int16_t>(v)); };
    auto getId = [](const clsConfig& c) -> int { return c.ID(); };
    auto baud = [](clsConfig& c, int v) { c.SetBaudRate(static_cast<int16_t>(v)); };
    auto getBaud = [](const clsConfig& c) -> int { return c.BaudRate(); };
    auto parity = [](clsConfig& c, int v) { c.SetParity(static_cast<ParityType>(v)); };
    auto getParity = [](const clsConfig& c) -> int { return static_cast<int>(c.Parity()); };
    auto address = [](clsConfig& c, int v) { c.SetIDAddress(static_cast<int16_t>(v)); };
    auto getAddress = [](const clsConfig& c) -> int { return c.IDAddress(); };
    auto length = [](clsConfig& c, int v) { c.SetIDLength(static_cast<int16_t>(v)); };
    auto getLength = [](const clsConfig& c) -> int { return c.IDLength(); };
    auto pwd = [](clsConfig& c, int v) { c.SetPWDCheck(static_cast<PWDType>(v)); };
    auto getPwd = [](const clsConfig& c) -> int { return static_cast<int>(c.PWDCheck()); };

    // The limits the rows show: ID 0..31, parity 0..3, IDAddress 1..36, and BaudRate only 300 to
    // 9600 in doubling steps. IDLength allows 1..37 under card type 0, up to 104 under type 1, 76
    // under type 2 and 69 under type 3. Under card types 5 and -1, an IDLength put is silently
    // ignored.
    const PutCase cases[] = {
        {"ID", 0, id, getId, -1, Outcome::Refused},
        {"ID", 0, id, getId, 0, Outcome::Stored},
        {"ID", 0, id, getId, 31, Outcome::Stored},
        {"ID", 0, id, getId, 32, Outcome::Refused},
        {"BaudRate", 0, baud, getBaud, 300, Outcome::Stored},
        {"BaudRate", 0, baud, getBaud, 600, Outcome::Stored},
        {"BaudRate", 0, baud, getBaud, 1200, Outcome::Stored},
        {"BaudRate", 0, baud, getBaud, 2400, Outcome::Stored},
        {"BaudRate", 0, baud, getBaud, 4800, Outcome::Stored},
        {"BaudRate", 0, baud, getBaud, 9600, Outcome::Stored},
        {"BaudRate", 0, baud, getBaud, 19200, Outcome::Refused},
        {"BaudRate", 0, baud, getBaud, 150, Outcome::Refused},
        {"BaudRate", 0, baud, getBaud, 2401, Outcome::Refused},
        {"BaudRate", 0, baud, getBaud, 0, Outcome::Refused},
        {"Parity", 0, parity, getParity, -1, Outcome::Refused},
        {"Parity", 0, parity, getParity, 0, Outcome::Stored},
        {"Parity", 0, parity, getParity, 3, Outcome::Stored},
        {"Parity", 0, parity, getParity, 4, Outcome::Refused},
        {"IDAddress", 0, address, getAddress, 0, Outcome::Refused},
        {"IDAddress", 0, address, getAddress, 1, Outcome::Stored},
        {"IDAddress", 0, address, getAddress, 36, Outcome::Stored},
        {"IDAddress", 0, address, getAddress, 37, Outcome::Refused},
        {"IDLength", 0, length, getLength, 0, Outcome::Refused},
        {"IDLength", 0, length, getLength, 1, Outcome::Stored},
        {"IDLength", 0, length, getLength, 37, Outcome::Stored},
        {"IDLength", 0, length, getLength, 38, Outcome::Refused},
        {"IDLength", 1, length, getLength, 104, Outcome::Stored},
        {"IDLength", 1, length, getLength, 105, Outcome::Refused},
        {"IDLength", 1, length, getLength, 0, Outcome::Refused},
        {"IDLength", 2, length, getLength, 76, Outcome::Stored},
        {"IDLength", 2, length, getLength, 77, Outcome::Refused},
        {"IDLength", 3, length, getLength, 69, Outcome::Stored},
        {"IDLength", 3, length, getLength, 70, Outcome::Refused},
        {"IDLength", 5, length, getLength, 20, Outcome::Ignored},
        {"IDLength", 5, length, getLength, 500, Outcome::Ignored},
        {"IDLength", -1, length, getLength, 1, Outcome::Ignored},
        {"PWDCheck", 0, pwd, getPwd, 3, Outcome::Stored},
        {"PWDCheck", 0, pwd, getPwd, 7, Outcome::Stored},  // no range of its own
        {"PWDCheck", 0, pwd, getPwd, -32768, Outcome::Stored},
        {"PWDCheck", 0, pwd, getPwd, 32768, Outcome::Refused, err::Overflow},
        {"PWDCheck", 0, pwd, getPwd, -40000, Outcome::Refused, err::Overflow},
    };
    // Each row runs on a fresh clsConfig, so no row sees another's changes.
    for (const PutCase& k : cases) {
        SCOPED_TRACE(testing::Message()
                     << k.what << " = " << k.value << " (card type " << k.cardType << ")");
        clsConfig c;
        // A valid value beforehand, so that "unchanged" shows.
        Apply(c, kExample);
        // Set after Apply, so IDLength holds kExample's 10, stored under card type 1, and only the
        // new type decides the put being tested.
        c.SetMagneticCardType(k.cardType);
        // Taken after the card type change, so "before" is the value a refused or ignored put must
        // leave.
        const int before = k.get(c);
        try {
            k.put(c, k.value);
            // Reached only when the put did not throw, which must never happen for a Refused row.
            EXPECT_NE(k.outcome, Outcome::Refused) << "accepted";
        } catch (const KeloError& e) {
            EXPECT_EQ(k.outcome, Outcome::Refused) << e.what();
            EXPECT_EQ(e.Number(), k.error);
            // Only MistakeValue refusals are checked for their text; Overflow rows check the
            // number alone.
            if (e.Number() == err::MistakeValue) {
                EXPECT_EQ(e.Description(), "Mistake value has been given !");
            }
        }
        // Refused and Ignored both mean the getter still returns the earlier value; only Stored
        // rows must read back exactly what was put.
        EXPECT_EQ(k.get(c), k.outcome == Outcome::Stored ? k.value : before);
    }
}

// The IDLength limit is checked only at the IDLength put. 100 is accepted under card type 1 and
// survives the switch to type 0. Putting the same 100 again is then refused, because type 0 allows
// at most 37.
TEST(ConfigPutTest, LaterCardTypeDoesNotRecheckIDLength) {
    clsConfig c;
    c.SetMagneticCardType(1);
    c.SetIDLength(100);
    c.SetMagneticCardType(0);
    EXPECT_EQ(c.IDLength(), 100);
    ExpectError(err::MistakeValue, [&] { c.SetIDLength(100); });
}

// A fresh clsConfig reports the all-zero Fields, with parity and pwd None and empty strings, until
// a Refresh fills it.
TEST(ConfigPutTest, NothingIsSetBeforeTheFirstRefresh) {
    clsConfig c;
    EXPECT_EQ(Read(c), Fields{});
    EXPECT_EQ(c.OrgData(), "");
    EXPECT_EQ(c.DeviceVersion(), "");
}

// ---------------------------------------------------------------------------
// Refresh

TEST(ConfigRefreshTest, ExampleRecordRestoresEveryProperty) {
    ConfigRig t;
    // A stale nonzero code, set so the test can show that a successful Refresh clears ErrorCode to
    // 0.
    t.control->SetErrorCode(4);
    t.AnswerRecord(kExampleRecord);
    EXPECT_TRUE(t.config->Refresh());  // 9600 baud, odd parity: the link's own
    EXPECT_EQ(Read(*t.config), kExample);
    EXPECT_EQ(t.config->OrgData(), kExampleRecord);
    EXPECT_EQ(t.control->IDLen(), 10);
    EXPECT_EQ(t.control->ErrorCode(), 0);
    EXPECT_TRUE(t.ScriptMet());
    // The control's IDLen is taken from the decoded ID length, 10 here, and reported to the host
    // as a changed property.
    EXPECT_EQ(t.host->changed, std::vector<std::string>{"IDLen"}) << "IDLen is saved";
}

TEST(ConfigRefreshTest, TerminalNumberPairs) {
    // The expected IDs fit (first - '3') * 16 + (second - '0'). For example, "4?" gives 1 * 16 +
    // 15 = 31, and "00" gives -3 * 16 + 0 = -48. Characters outside the digit range are not
    // rejected.
    const std::pair<const char*, int16_t> cases[] = {{"4?", 31}, {"30", 0},   {"3?", 15},
                                                     {"40", 16}, {"00", -48}, {"\xff\xff", 3471}};
    for (const auto& [pair, id] : cases) {
        ConfigRig t;
        t.AnswerRecord(std::string(pair) + "3700000000");
        t.config->Refresh();
        EXPECT_EQ(t.config->ID(), id) << pair;
    }
}

TEST(ConfigRefreshTest, BaudCodes) {
    // Codes '1' to '8' map to 150 up to 19200 in doubling steps. '0', '7' and any unknown
    // character give 9600.
    const std::pair<char, int16_t> cases[] = {{'0', 9600},  {'1', 150},  {'2', 300},  {'3', 600},
                                              {'4', 1200},  {'5', 2400}, {'6', 4800}, {'7', 9600},
                                              {'8', 19200}, {'x', 9600}, {' ', 9600}};
    for (const auto& [c, baud] : cases) {
        ConfigRig t;
        t.AnswerRecord(std::string("303") + c + "00000000");
        // The record's parity character '3' matches the rig's link, so Refresh returns true
        // exactly when the decoded baud rate is also the link's 9600.
        EXPECT_EQ(t.config->Refresh(), baud == 9600) << c;
        EXPECT_EQ(t.config->BaudRate(), baud) << c;
    }
}

// The baud code is decoded last, so code '9' raises Overflow only after every other field has been
// stored. The raise also skips the final steps: OrgData, IDLen and ErrorCode all keep their
// earlier values.
TEST(ConfigRefreshTest, BaudCodeNineOverflowsAfterTheOtherFields) {
    ConfigRig t;
    t.control->SetErrorCode(2);
    t.AnswerRecord(
        "3539"
        "5714"
        "0:03");
    ExpectError(err::Overflow, [&] { t.config->Refresh(); });
    Fields want = kExample;
    want.baud = 0;  // never stored
    EXPECT_EQ(Read(*t.config), want);
    EXPECT_EQ(t.config->OrgData(), "");
    EXPECT_EQ(t.control->IDLen(), 0);
    EXPECT_EQ(t.control->ErrorCode(), 2);
}

TEST(ConfigRefreshTest, ParityCharacterIsStoredWithoutTheRangeCheck) {
    // A digit is stored as its value even above 3, the largest a put accepts, while 'E' and '-'
    // both read as 0.
    const std::pair<char, int> cases[] = {{'0', 0}, {'2', 2}, {'9', 9}, {'E', 0}, {'-', 0}};
    for (const auto& [c, parity] : cases) {
        ConfigRig t;
        t.AnswerRecord(std::string("30") + c + "700000000");
        t.config->Refresh();
        EXPECT_EQ(static_cast<int>(t.config->Parity()), parity) << c;
    }
}

// The table shows the character's offset from '0' split into bits. Bit 0 is Yearkeep, bit 1 is
// MagneticInput, and bits 2 and 3 are the card type. For example, '9' is 9, giving year kept, no
// magnetic input and card type 2. Offsets outside 0..15, such as '/' and '@', leave all three
// properties as they were.
TEST(ConfigRefreshTest, CardSettingsCharacter) {
    struct Case {
        char c;
        bool yearkeep, magnetic;
        int16_t cardType;
    };
    // Before each read: year kept, magnetic input, card type 7.
    const Case cases[] = {{'0', false, false, 0}, {'1', true, false, 0},  {'2', false, true, 0},
                          {'3', true, true, 0},   {'4', false, false, 1}, {'7', true, true, 1},
                          {'9', true, false, 2},  {':', false, true, 2},  {'<', false, false, 3},
                          {'?', true, true, 3},   {'/', true, true, 7},   {'@', true, true, 7},
                          {'\x80', true, true, 7}};
    for (const Case& k : cases) {
        ConfigRig t;
        t.config->SetYearkeep(true);
        t.config->SetMagneticInput(true);
        t.config->SetMagneticCardType(7);
        t.AnswerRecord(std::string("3037") + k.c + "0000000");
        t.config->Refresh();
        EXPECT_EQ(t.config->Yearkeep(), k.yearkeep) << k.c;
        EXPECT_EQ(t.config->MagneticInput(), k.magnetic) << k.c;
        EXPECT_EQ(t.config->MagneticCardType(), k.cardType) << k.c;
    }
}

// Bit 2 of the offset from '0' is DisplayID and bit 3 is StoreIDinASCII. PWDCheck takes the
// offset's remainder by 4, and C++ truncation keeps the sign: '/' gives -1, '-' gives -3, and 'C'
// (19) gives 3. Outside 0..15 the two flags keep their earlier true values.
TEST(ConfigRefreshTest, IDSettingsCharacter) {
    struct Case {
        char c;
        bool display, ascii;
        int pwd;
    };
    // Before each read: both flags set, PWDCheck 2.
    const Case cases[] = {
        {'0', false, false, 0}, {'3', false, false, 3},  {'4', true, false, 0},
        {'7', true, false, 3},  {'8', false, true, 0},   {';', false, true, 3},
        {'<', true, true, 0},   {'?', true, true, 3},    {'/', true, true, -1},
        {'-', true, true, -3},  {' ', true, true, 0},    {'@', true, true, 0},
        {'C', true, true, 3},   {'\xff', true, true, 3},
    };
    for (const Case& k : cases) {
        ConfigRig t;
        t.config->SetDisplayID(true);
        t.config->SetStoreIDinASCII(true);
        t.config->SetPWDCheck(PWDType::Department);
        t.AnswerRecord(std::string("30370") + k.c + "000000");
        t.config->Refresh();
        EXPECT_EQ(t.config->DisplayID(), k.display) << k.c;
        EXPECT_EQ(t.config->StoreIDinASCII(), k.ascii) << k.c;
        EXPECT_EQ(static_cast<int>(t.config->PWDCheck()), k.pwd) << k.c;
    }
}

// A record whose parity or baud rate differs from the link's still fills every property, OrgData
// and IDLen. Refresh then returns false and leaves ErrorCode untouched.
TEST(ConfigRefreshTest, OtherLineSettingsFillEverythingButReturnFalse) {
    ConfigRig t;  // the link runs 9600 baud, odd parity
    t.control->SetErrorCode(2);
    Fields even = kExample;
    even.parity = ParityType::Even;
    t.AnswerRecord("351757140:03");
    EXPECT_FALSE(t.config->Refresh());
    EXPECT_EQ(Read(*t.config), even);
    EXPECT_EQ(t.config->OrgData(), "351757140:03");
    EXPECT_EQ(t.control->IDLen(), 10);
    EXPECT_EQ(t.control->ErrorCode(), 2) << "left as it was";

    ConfigRig slower;
    slower.AnswerRecord("353657140:03");  // 4800 baud
    EXPECT_FALSE(slower.config->Refresh());
    EXPECT_EQ(slower.config->BaudRate(), 4800);
}

// A record one character too long is decoded from its first twelve characters either way. Its
// length only costs a TimedOut code and a false result when the line settings also differ.
TEST(ConfigRefreshTest, WrongLengthCountsOnlyWhenTheSettingsDiffer) {
    ConfigRig matching;
    matching.control->SetErrorCode(4);
    matching.AnswerRecord(kExampleRecord + "Z");
    EXPECT_TRUE(matching.config->Refresh());
    EXPECT_EQ(Read(*matching.config), kExample) << "the thirteenth character is ignored";
    EXPECT_EQ(matching.config->OrgData(), kExampleRecord + "Z");
    EXPECT_EQ(matching.control->ErrorCode(), 0);

    ConfigRig differing;
    differing.AnswerRecord("351757140:03Z");
    EXPECT_FALSE(differing.config->Refresh());
    EXPECT_EQ(differing.control->ErrorCode(), code::TimedOut);
    EXPECT_EQ(differing.control->IDLen(), 10);
}

// Each case is a prefix one character longer than the last, so the rows together show how far
// decoding gets before the answer runs out.
TEST(ConfigRefreshTest, ShortAnswerStopsAtTheFirstMissingField) {
    // Prefixes of "3714:9010230"; the fields are decoded in the order ID,
    // parity, card settings, ID settings, ID start, ID length, door open, and
    // the baud code last, so a short answer never reaches the baud code.
    struct Case {
        std::string answer;
        Fields want;  // from a configuration that held kExample before
    };
    Fields s2 = kExample;
    s2.id = 7;
    // A missing parity character counts as 0, but a missing later field ends decoding, as the
    // "371" and "3714" rows show by keeping card settings unchanged.
    s2.parity = ParityType::None;  // a missing parity character reads as 0
    Fields s3 = s2;
    s3.parity = ParityType::Even;
    Fields s5 = s3;
    s5.yearkeep = false;
    s5.magnetic = true;
    s5.cardType = 2;
    Fields s6 = s5;
    s6.display = false;
    s6.ascii = true;
    // '9' is offset 9: bit 3 sets StoreIDinASCII, bit 2 is clear, and 9 % 4 = 1 gives Company.
    s6.pwd = PWDType::Company;
    Fields s8 = s6;
    s8.address = 1;
    Fields s10 = s8;
    s10.length = 2;
    // ID start, ID length and door open are two characters each, so a single character of one of
    // them, as in "3714:90", changes nothing.
    const Case cases[] = {
        {"", kExample},   {"3", kExample},   {"37", s2},          {"371", s3},
        {"3714", s3},     {"3714:", s5},     {"3714:9", s6},      {"3714:90", s6},
        {"3714:901", s8}, {"3714:9010", s8}, {"3714:90102", s10}, {"3714:901023", s10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("answer \"" + k.answer + "\"");
        ConfigRig t;
        Apply(*t.config, kExample);
        t.config->SetOrgData("before");
        // The stale code 4 must become TimedOut, since the short length is judged before decoding
        // starts.
        t.control->SetErrorCode(4);
        t.AnswerRecord(k.answer);
        // Every prefix, even the empty one, raises InvalidArgument rather than returning false,
        // and that raise skips the OrgData and IDLen updates.
        ExpectError(err::InvalidArgument, [&] { t.config->Refresh(); });
        EXPECT_EQ(Read(*t.config), k.want);
        EXPECT_EQ(t.config->OrgData(), "before");
        EXPECT_EQ(t.control->IDLen(), 0);
        EXPECT_EQ(t.control->ErrorCode(), code::TimedOut) << "the length was judged first";
        EXPECT_TRUE(t.ScriptMet()) << "the answer was acknowledged";
    }
}

TEST(ConfigRefreshTest, FailedExchangeChangesNoProperty) {
    struct Case {
        const char* what;
        std::function<void(ConfigRig&)> script;
        int32_t code;
    };
    const Case cases[] = {
        {"silent", [](ConfigRig& t) { t.Silent(); }, code::TimedOut},
        {"bad check character",
         [](ConfigRig& t) {
             std::string frame = EncodeFrame(kExampleRecord);
             // Flipping the lowest bit of the frame's last character spoils its check, while the
             // rest of the exchange stays as scripted.
             frame.back() ^= 1;
             t.line->Expect("\x05\x30M").Reply(frame, 5).Expect("\x06");
         },
         code::BadFrame},
        {"parity error",
         [](ConfigRig& t) {
             t.line->Expect("\x05\x30M")
                 .ParityError(1)
                 .Reply(EncodeFrame(kExampleRecord), 5)
                 .Expect("\x06");
         },
         code::ParityError},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ConfigRig t;
        Fields before = kExample;
        before.id = 9;
        Apply(*t.config, before);
        k.script(t);
        // A failed exchange decodes nothing, so the properties keep the values Apply set. OrgData
        // stays empty and only ErrorCode records the failure.
        EXPECT_FALSE(t.config->Refresh());
        EXPECT_EQ(t.control->ErrorCode(), k.code);
        EXPECT_EQ(Read(*t.config), before);
        EXPECT_EQ(t.config->OrgData(), "");
        EXPECT_TRUE(t.ScriptMet());
    }
}

TEST(ConfigRefreshTest, UsesTheControlsAddress) {
    ConfigRig t;
    t.control->SetID(12);
    // The expected request is scripted for address 12, so the script is met only if Refresh
    // addresses the control's own ID.
    t.AnswerRecord(kExampleRecord, 12);
    t.config->Refresh();
    EXPECT_TRUE(t.ScriptMet());
}

// Without a linked control, all three line operations raise ObjectNotSet before touching any line.
TEST(ConfigRefreshTest, UnlinkedObjectRaises91) {
    clsConfig c;
    ExpectError(err::ObjectNotSet, [&] { c.Refresh(); });
    ExpectError(err::ObjectNotSet, [&] { c.Commit(); });
    ExpectError(err::ObjectNotSet, [&] { c.GetDevVersion(); });
}

// ---------------------------------------------------------------------------
// Commit

TEST(ConfigCommitTest, ExampleSendsItsRecordThenMovesToTheNewNumber) {
    ConfigRig t;
    // Commit clears this to 0 on success.
    t.control->SetErrorCode(1);
    Apply(*t.config, kExample);
    t.AnswerWrite(kExampleRecord, true);
    // The reset goes to the terminal's new number, 5.
    t.line->Expect("\x05\x35R").Reply("\x06", 5).Expect("\x06");
    EXPECT_TRUE(t.config->Commit());
    EXPECT_TRUE(t.ScriptMet()) << testing::PrintToString(t.line->Mismatches());
    // After a successful write, the control adopts the record's new terminal number.
    EXPECT_EQ(t.control->ID(), 5);
    EXPECT_EQ(t.control->ErrorCode(), 0);
    EXPECT_EQ(t.control->BaudRate(), 9600) << "line settings are the host's to move";
    EXPECT_EQ(t.control->ParityMode(), ParityType::Odd);
}

TEST(ConfigCommitTest, SilentResetStillCountsAsSuccess) {
    ConfigRig t;
    Apply(*t.config, kExample);
    t.AnswerWrite(kExampleRecord, true);
    // Only the reset request is scripted, with no reply, yet Commit still reports success and
    // clears ErrorCode.
    t.line->Expect("\x05\x35R");
    EXPECT_TRUE(t.config->Commit());
    EXPECT_EQ(t.control->ErrorCode(), 0);
}

TEST(ConfigCommitTest, EncodesEachField) {
    struct Case {
        const char* what;
        std::function<void(clsConfig&)> set;
        std::string record;
    };
    // Each row changes one group of properties from a fresh config and states the full record
    // Commit must send. Card type 5 and door open -1 show that values no put would allow are still
    // encoded as they stand.
    const Case cases[] = {
        {"nothing set yet: baud 0 gives code 1", [](clsConfig&) {}, "300100000000"},
        {"ID 31", [](clsConfig& c) { c.SetID(31); }, "4?0100000000"},
        {"ID 16", [](clsConfig& c) { c.SetID(16); }, "400100000000"},
        {"parity 2", [](clsConfig& c) { c.SetParity(ParityType::Mark); }, "302100000000"},
        {"300 baud", [](clsConfig& c) { c.SetBaudRate(300); }, "300200000000"},
        {"1200 baud", [](clsConfig& c) { c.SetBaudRate(1200); }, "300400000000"},
        {"4800 baud", [](clsConfig& c) { c.SetBaudRate(4800); }, "300600000000"},
        {"card type 3, magnetic, year",
         [](clsConfig& c) {
             c.SetMagneticCardType(3);
             c.SetMagneticInput(true);
             c.SetYearkeep(true);
         },
         "3001?0000000"},
        {"card type 5 written as it is", [](clsConfig& c) { c.SetMagneticCardType(5); },
         "3001D0000000"},
        {"ASCII IDs, department code",
         [](clsConfig& c) {
             c.SetStoreIDinASCII(true);
             c.SetPWDCheck(PWDType::Department);
         },
         "30010:000000"},
        {"ID start 36, length 37",
         [](clsConfig& c) {
             c.SetIDAddress(36);
             c.SetIDLength(37);
         },
         "300100242500"},
        {"door open 255", [](clsConfig& c) { c.SetDoorOpen(255); }, "3001000000??"},
        {"door open -1", [](clsConfig& c) { c.SetDoorOpen(-1); }, "30010000000/"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ConfigRig t;
        k.set(*t.config);
        t.AnswerWrite(k.record, true);
        // The reset goes to the config's ID, which is also the number the record just gave the
        // terminal.
        t.line->Expect({ctl::ENQ, AddressChar(t.config->ID()), 'R'}).Reply("\x06").Expect("\x06");
        EXPECT_TRUE(t.config->Commit());
        EXPECT_TRUE(t.ScriptMet()) << testing::PrintToString(t.line->Mismatches());
    }
}

TEST(ConfigCommitTest, BaudRateReadFromTheTerminalIsWrittenBack) {
    ConfigRig t;
    // Refresh stores 19200 directly, bypassing the put's range check, and Commit then encodes it
    // back as code 8.
    t.AnswerRecord("303800000000");  // code 8: 19200, which no put accepts
    t.config->Refresh();
    ASSERT_EQ(t.config->BaudRate(), 19200);
    t.AnswerWrite("303800000000", true);
    t.line->Expect("\x05\x30R").Reply("\x06").Expect("\x06");
    EXPECT_TRUE(t.config->Commit());
    EXPECT_TRUE(t.ScriptMet()) << testing::PrintToString(t.line->Mismatches());
}

TEST(ConfigCommitTest, SilentTerminalTimesOut) {
    ConfigRig t;
    Apply(*t.config, kExample);
    // Without an answer, Commit closes the exchange with the single-byte reply scripted here and
    // returns false. The control keeps its old ID 0, because the new number is adopted only after
    // a successful write.
    t.line->Expect("\x05\x30P").Expect("\x04");
    EXPECT_FALSE(t.config->Commit());
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut);
    EXPECT_EQ(t.control->ID(), 0);
    EXPECT_TRUE(t.ScriptMet());
}

TEST(ConfigCommitTest, ValueOutsideOneCharacterIsNotSent) {
    // DoorOpen has no check of its own; 4096 needs a first character of code 304.
    ConfigRig t;
    t.config->SetDoorOpen(4096);
    ExpectError(err::InvalidArgument, [&] { t.config->Commit(); });
    // The encoding fails before anything is written to the line, so ErrorCode keeps its earlier 0.
    EXPECT_EQ(t.line->Written(), "");
    EXPECT_EQ(t.control->ErrorCode(), 0);
}

// ---------------------------------------------------------------------------
// Version

TEST(ConfigVersionTest, KeepsTheAnswerOrTheFailureCode) {
    ConfigRig t;
    t.control->SetErrorCode(4);
    // The version string is kept byte for byte, including its trailing control character.
    t.line->Expect("\x05\x30Z").Reply(EncodeFrame("KV-1.02 \x01"), 5).Expect("\x06");
    EXPECT_TRUE(t.config->GetDevVersion());
    EXPECT_EQ(t.config->DeviceVersion(), "KV-1.02 \x01");
    EXPECT_EQ(t.control->ErrorCode(), 4) << "success leaves ErrorCode alone";

    // A second call that gets no answer sets TimedOut but keeps the version read by the first
    // call.
    t.line->Expect("\x05\x30Z").Expect("\x06");
    EXPECT_FALSE(t.config->GetDevVersion());
    EXPECT_EQ(t.config->DeviceVersion(), "KV-1.02 \x01");
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut);
    EXPECT_TRUE(t.ScriptMet());
}

}  // namespace
}  // namespace kelo
