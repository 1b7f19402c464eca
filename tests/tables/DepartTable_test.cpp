/*
 * Tests the department table. Codes must lie in 0..9999 and get zero-padded four-digit keys. At
 * most one entry is the company code, and company and departments share one key space. Capacity is
 * 16 departments plus one company code. Commit sends the company code first, and Refresh reads the
 * first slot of any answer as the company code.
 */
#include "tables/DepartTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TableRig.h"

namespace kelo {
namespace {

using test::ErrorOf;
using test::TableRig;

TEST(DepartItemTest, CodeRangeAndKey) {
    struct Case {
        int16_t code;
        int32_t error;
        std::string key;
    };
    // Codes below 0 or above 9999 throw MistakeValue. Keys are padded to four digits, so 7 becomes
    // "0007".
    const std::vector<Case> cases = {
        {12, 0, "0012"},
        {0, 0, "0000"},
        {9999, 0, "9999"},
        {7, 0, "0007"},
        {-1, err::MistakeValue, ""},
        {10000, err::MistakeValue, ""},
        {-32768, err::MistakeValue, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        TableRig t;
        auto depart = t.control->Depart();
        std::shared_ptr<DepartItem> item;
        EXPECT_EQ(ErrorOf([&] { item = depart->Add(c.code); }), c.error);
        if (c.error) {
            EXPECT_EQ(depart->Count(), 0);
            continue;
        }
        EXPECT_EQ(item->Code(), c.code);
        EXPECT_FALSE(item->Company());
        EXPECT_EQ(item->Key(), c.key);
        EXPECT_EQ(depart->Item(c.key), item);
    }
}

TEST(DepartTableTest, ATextOfDigitsIsAKeyAndANumberAPosition) {
    TableRig t;
    auto depart = t.control->Depart();
    auto item = depart->Add(12);
    EXPECT_EQ(depart->Item("0012"), item);
    EXPECT_EQ(depart->Item(1), item);
    // A number is a 1-based position, so 12 is past the single item. "12" is not the padded key
    // "0012", so it is not found either.
    EXPECT_EQ(ErrorOf([&] { depart->Item(12); }), err::InvalidArgument);
    EXPECT_EQ(ErrorOf([&] { depart->Item("12"); }), err::InvalidArgument);
}

TEST(DepartTableTest, RepeatsAreRefusedQuietlyButTheKindsShareTheKeys) {
    TableRig t;
    auto depart = t.control->Depart();
    ASSERT_NE(depart->Add(5, true), nullptr);
    // Once any company code exists, a second Add with the company flag gives nullptr, whatever its
    // value.
    EXPECT_EQ(depart->Add(5, true), nullptr);  // a second company code
    EXPECT_EQ(depart->Add(6, true), nullptr);  // any second company code
    ASSERT_NE(depart->Add(7), nullptr);
    EXPECT_EQ(depart->Add(7), nullptr);  // a repeated department code
    // A department code equal to the company code throws DuplicateKey instead of giving nullptr,
    // because both kinds share the keys.
    EXPECT_EQ(ErrorOf([&] { depart->Add(5); }), err::DuplicateKey);
    EXPECT_EQ(depart->Count(), 2);

    TableRig u;  // the other way round
    auto other = u.control->Depart();
    other->Add(7);
    EXPECT_EQ(ErrorOf([&] { other->Add(7, true); }), err::DuplicateKey);
    EXPECT_EQ(other->Count(), 1);
}

TEST(DepartTableTest, SixteenCodesWithoutACompanyCodeSeventeenWithOne) {
    TableRig t;
    auto depart = t.control->Depart();
    for (int16_t code = 1; code <= 16; ++code) depart->Add(code);
    // After 16 departments even a company code no longer fits.
    EXPECT_EQ(ErrorOf([&] { depart->Add(100, true); }), err::TooManyItems);
    EXPECT_EQ(ErrorOf([&] { depart->Add(100); }), err::TooManyItems);
    // Code 16 is already present, so Add gives nullptr before the capacity check can throw. The
    // alarm table checks in the opposite order.
    EXPECT_EQ(depart->Add(16), nullptr);  // the repeat test comes first
    EXPECT_EQ(depart->Count(), 16);

    TableRig u;
    auto withCompany = u.control->Depart();
    withCompany->Add(100, true);
    // With the company code added first, 16 departments still fit, making 17 items.
    for (int16_t code = 1; code <= 16; ++code) withCompany->Add(code);
    EXPECT_EQ(withCompany->Count(), 17);
    EXPECT_EQ(ErrorOf([&] { withCompany->Add(17); }), err::TooManyItems);
    // A second company code is still refused quietly, even when the table is full.
    EXPECT_EQ(withCompany->Add(100, true), nullptr);
}

TEST(DepartTableTest, CommitSendsTheCompanyCodeFirst) {
    struct Case {
        const char* name;
        std::function<void(DepartTable&)> fill;
        std::vector<std::string> blocks;
    };
    // The first block is the company code, or "0000" when there is none; the departments follow in
    // position order. An empty table still sends that one block.
    const std::vector<Case> cases = {
        {"company and two departments",
         [](DepartTable& d) {
             d.Add(7);
             d.Add(1234, true);
             d.Add(45);
         },
         {"1234", "0007", "0045"}},
        {"empty table", [](DepartTable&) {}, {"0000"}},
        {"departments only",
         [](DepartTable& d) {
             d.Add(9999);
             // Zero is a valid department code and goes out as "0000", just like a missing company
             // code.
             d.Add(0);
         },
         {"0000", "9999", "0000"}},
        {"several marked as company: the last one counts, none goes as a department",
         [](DepartTable& d) {
             d.Add(11, true);
             d.Add(22);
             // Both 11 and 33 are marked as company. 33, the later of the two, goes first, and 11
             // is not sent at all.
             d.Add(33)->SetCompany(true);
             d.Add(44);
         },
         {"0033", "0022", "0044"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableRig t;
        auto depart = t.control->Depart();
        c.fill(*depart);
        t.control->SetErrorCode(4);
        t.Transfer('V', c.blocks);
        EXPECT_TRUE(depart->Commit());
        t.ExpectWrittenAsScripted();
        EXPECT_EQ(t.control->ErrorCode(), 0);
    }
}

TEST(DepartTableTest, RefusalOfTheThirdCodeStopsBeforeTheEnd) {
    TableRig t;
    auto depart = t.control->Depart();
    depart->Add(1234, true);
    depart->Add(7);
    depart->Add(45);
    // The third block gets NAK, so no EOT follows, and Commit returns false with the Refused code.
    t.Open('V', "1234").Block("0007").Block("0045", ctl::NAK);
    EXPECT_FALSE(depart->Commit());
    t.ExpectWrittenAsScripted();
    EXPECT_EQ(t.control->ErrorCode(), code::Refused);
}

TEST(DepartTableTest, RefreshReadsTheCompanyCodeFromAnyAnswer) {
    struct Code {
        int16_t code;
        bool company;
        bool operator==(const Code&) const = default;
    };
    struct Case {
        std::string answer;
        std::vector<Code> codes;
    };
    // The first slot is read even when incomplete, and non-digits read as 0: "" gives company 0,
    // "12" gives 12, and "ab12x" gives 0. Only the later department slots must be complete.
    const std::vector<Case> cases = {
        {"1234x0007x0045x", {{1234, true}, {7, false}, {45, false}}},
        {"1234x0007x0045", {{1234, true}, {7, false}}},  // an incomplete slot is ignored
        {"", {{0, true}}},                               // even an empty answer
        {"12", {{12, true}}},
        {"ab12x", {{0, true}}},
        {"0001x0002x0002x", {{1, true}, {2, false}}},  // a repeated department is skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TableRig t;
        auto depart = t.control->Depart();
        // This department must be gone after the read.
        depart->Add(4321);  // the old copy goes
        t.control->SetErrorCode(4);
        t.Query('C', c.answer).Ack();
        EXPECT_TRUE(depart->Refresh());
        t.ExpectWrittenAsScripted();
        EXPECT_EQ(t.control->ErrorCode(), 0);
        std::vector<Code> got;
        for (const auto& item : depart->NewEnum()) got.push_back({item->Code(), item->Company()});
        EXPECT_EQ(got, c.codes);
    }
}

TEST(DepartTableTest, ErrorInsideAnAnswerKeepsWhatWasReadAndSkipsTheAcknowledgement) {
    struct Case {
        std::string answer;
        int32_t error;
        int32_t kept;
    };
    // The answer has company "0000" followed by 17 departments, "0011" to "0027", one more than
    // fits. The company and 16 departments are kept, 17 in all.
    std::string seventeen = "0000x";
    for (int i = 1; i <= 17; ++i) seventeen += "00" + std::to_string(10 + i) + "x";
    const std::vector<Case> cases = {
        {"0005x0006x0005x", err::DuplicateKey, 2},  // a department equal to the company code
        {"1234x-001x", err::MistakeValue, 1},
        {"1234x1e9 x", err::Overflow, 1},  // the numeric value does not fit 16 bits
        {seventeen, err::TooManyItems, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        TableRig t;
        t.control->SetErrorCode(4);
        t.Query('C', c.answer);
        EXPECT_EQ(ErrorOf([&] { t.control->Depart()->Refresh(); }), c.error);
        t.ExpectWrittenAsScripted();
        EXPECT_EQ(t.control->Depart()->Count(), c.kept);
        EXPECT_EQ(t.control->ErrorCode(), 4);
    }
}

TEST(DepartTableTest, FailedRefreshLeavesTheTableEmpty) {
    TableRig t;
    t.control->Depart()->Add(7);
    t.SilentQuery('C');
    EXPECT_FALSE(t.control->Depart()->Refresh());
    t.ExpectWrittenAsScripted();
    EXPECT_EQ(t.control->ErrorCode(), code::TimedOut);
    // The failed read has already emptied the table before timing out.
    EXPECT_EQ(t.control->Depart()->Count(), 0);
}

}  // namespace
}  // namespace kelo
