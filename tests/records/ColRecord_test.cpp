// The formatted record download against a scripted terminal: the bytes on
// the line, what lands in the collection, and how failures are reported.

#include <gtest/gtest.h>

#include "RecordsRig.h"
#include "config/clsConfig.h"

namespace kelo::test {
namespace {

// The first value is the ID length that Read takes over from the configuration; IDLen() is 3 after
// Read below.
const TerminalLayout kPacked3{3, false, false};
// Two records of 13 characters each. With ID length 3, each starts with a four-character ID field
// whose first three characters are the ID, and the two decode to kBlock2Fields.
const std::string kBlock2 =
    "1230"
    "1"
    "<"
    "25"
    "08"
    "30"
    "x"
    "4560"
    "7"
    "3"
    "07"
    "17"
    "05"
    "y";
const std::vector<RecordFields> kBlock2Fields{{"123", 1, "12/25", "08:30"},
                                              {"456", 7, "03/07", "17:05"}};

TEST(ColRecordRead, RefreshesTheConfigurationThenStartsTheDownload) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    rig.line->Expect(Command('I')).Reply(Framed(kBlock2), 5);

    // Read sends the configuration query and its acknowledgement before the download command. The
    // written bytes are therefore the four of the failed-refresh case below, followed by the 'I'
    // command.
    EXPECT_TRUE(rig.records->Read());
    EXPECT_TRUE(rig.ScriptMet()) << ::testing::PrintToString(rig.line->Mismatches());
    // Nothing follows "I": the terminal stays in the download.
    EXPECT_EQ(Hex(rig.line->Written()), "05 30 4D 06 05 30 49");
    EXPECT_EQ(rig.control->IDLen(), 3);
    EXPECT_FALSE(rig.records->EOD());
    EXPECT_EQ(FieldsOf(*rig.records), kBlock2Fields);

    // Items are found both by a one-based index and by the key "Record n", and both ways give the
    // same object.
    auto first = rig.records->Item(1);
    EXPECT_EQ(first, rig.records->Item(std::string("Record 1")));
    EXPECT_EQ(rig.records->Item(2), rig.records->Item(std::string("Record 2")));
    EXPECT_EQ(first->Key(), "");  // the key belongs to the collection
}

TEST(ColRecordRead, EmptyFirstBlockThenEndOfData) {
    RecordsRig rig;
    // With no records, the first block is an empty frame.
    rig.ScriptDownload(kPacked3, {});

    EXPECT_TRUE(rig.records->Read());
    EXPECT_EQ(rig.records->Count(), 0);
    // An empty first block is not the end of data; only the following ReadNext reaches it.
    EXPECT_FALSE(rig.records->EOD());
    EXPECT_TRUE(rig.records->ReadNext());
    EXPECT_EQ(rig.records->Count(), 0);
    EXPECT_TRUE(rig.records->EOD());
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(ColRecordRead, FailedRefreshSendsNoDownloadCommand) {
    RecordsRig rig;
    std::string wrongParity = ConfigRecord(kPacked3);
    wrongParity[2] = '1';  // the terminal runs even parity, the link odd
    // The configuration answer is acknowledged and then Read gives up, so only those four bytes go
    // out.
    rig.line->Expect(Command('M')).Reply(Framed(wrongParity), 3).Expect(kAck);

    EXPECT_FALSE(rig.records->Read());
    EXPECT_TRUE(rig.ScriptMet());
    EXPECT_EQ(Hex(rig.line->Written()), "05 30 4D 06");
}

TEST(ColRecordRead, FailedDownloadCommandReportsItsCode) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    // Only the first ten characters of the frame arrive, so the download command times out.
    rig.line->Expect(Command('I')).Reply(Framed(kBlock2).substr(0, 10), 5);  // never completes

    EXPECT_FALSE(rig.records->Read());
    // Read reports the failure through ErrorCode, and the collection stays empty.
    EXPECT_EQ(rig.ErrorCode(), code::TimedOut);
    EXPECT_EQ(rig.records->Count(), 0);
    EXPECT_TRUE(rig.ScriptMet());
}

// The ID field width comes from the configuration read at the start of the
// download; the blocks after the first are cut the same way.
TEST(ColRecordRead, LaterBlocksKeepTheFirstBlocksLayout) {
    RecordsRig rig;
    // ID length 5; a and b are both encoded and expected under this layout.
    TerminalLayout yearAscii{5, true, true};
    Clocking a{"12345", 2, 1999, 12, 31, 23, 59};
    Clocking b{"67890", 3, 2001, 2, 3, 4, 5};
    rig.ScriptDownload(yearAscii, {EncodeRecord(a, yearAscii), EncodeRecord(b, yearAscii)});

    ASSERT_TRUE(rig.records->Read());
    EXPECT_EQ(FieldsOf(*rig.records), std::vector<RecordFields>{Expected(a, yearAscii)});
    // A host edits the local configuration (not written to the terminal).
    rig.control->Config()->SetYearkeep(false);
    rig.control->Config()->SetStoreIDinASCII(false);
    // ReadNext keeps cutting records by the layout read at the start, so b decodes as it would
    // have before the edits.
    ASSERT_TRUE(rig.records->ReadNext());
    EXPECT_EQ(FieldsOf(*rig.records), std::vector<RecordFields>{Expected(b, yearAscii)});
    ASSERT_TRUE(rig.records->ReadNext());
    EXPECT_TRUE(rig.records->EOD());
}

TEST(ColRecordBlocks, EveryBlockIsNumberedFromOne) {
    RecordsRig rig;
    // The first block holds a and b, the second only c.
    Clocking a{"111", 1, 2000, 1, 2, 3, 4}, b{"222", 2, 2000, 5, 6, 7, 8},
        c{"333", 3, 2000, 9, 10, 11, 12};
    rig.ScriptDownload(kPacked3, {EncodeRecord(a, kPacked3) + EncodeRecord(b, kPacked3),
                                  EncodeRecord(c, kPacked3)});

    ASSERT_TRUE(rig.records->Read());
    // held comes from the first block, where b is the second record.
    auto held = rig.records->Item(std::string("Record 2"));
    ASSERT_TRUE(rig.records->ReadNext());
    // Each block replaces the collection and its items are numbered again from one. So c is
    // "Record 1", and both the key "Record 2" and the index 2 raise InvalidArgument.
    EXPECT_EQ(rig.records->Count(), 1);
    EXPECT_EQ(rig.records->Item(std::string("Record 1"))->ID(), "333");
    ExpectError(err::InvalidArgument, [&] { rig.records->Item(std::string("Record 2")); });
    ExpectError(err::InvalidArgument, [&] { rig.records->Item(2); });
    // An item the host kept outlives its block.
    EXPECT_EQ(held->ID(), "222");
    EXPECT_EQ(held->RecordDate(), "05/06");
}

TEST(ColRecordFaults, CorruptedBlockIsSentAgainByRetryRead) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    // Read gets an empty first block; ReadNext's acknowledgement is then answered with a frame
    // that has one bit flipped.
    rig.line->Expect(Command('I')).Reply(Framed(""), 5);
    std::string bad = Framed(kBlock2);
    bad[5] ^= 0x10;  // damaged on the line: the check character no longer fits
    rig.line->Expect(kAck).Reply(bad, 5);
    rig.line->Expect(kNak).Reply(Framed(kBlock2), 5);

    ASSERT_TRUE(rig.records->Read());
    // The damaged block is refused with BadFrame, which leaves the collection empty and EOD unset.
    EXPECT_FALSE(rig.records->ReadNext());
    EXPECT_EQ(rig.ErrorCode(), code::BadFrame);
    EXPECT_EQ(rig.records->Count(), 0);
    EXPECT_FALSE(rig.records->EOD());

    // RetryRead sends a negative acknowledgement instead of an acknowledgement, so the terminal
    // sends the same block again.
    EXPECT_TRUE(rig.records->RetryRead());
    EXPECT_EQ(FieldsOf(*rig.records), kBlock2Fields);
    EXPECT_TRUE(rig.ScriptMet());
}

// The terminal's blocks hold whole records. An answer that does not (two
// frames back to back pass the block check together, and their data is
// three characters longer than whole records) is a bad frame, whether it
// answers "I" or ">"; the block is asked for again once the line has been
// quiet for a reply time-out. Packed card IDs may hold STX and ETX.
TEST(ColRecordFaults, BlockOfNoWholeNumberOfRecordsIsABadFrame) {
    // One whole record whose four-character ID field holds STX, ETX, ETX, STX; the ID is the first
    // three of them.
    const std::string packedMarks = std::string("\x02\x03\x03\x02") + "1<250830x";
    const struct {
        const char* name;
        bool first;  // the answer to "I", else to ">"
        std::string answer;
        bool taken;
    } cases[] = {
        {"GluedFirstBlock", true, Framed(kBlock2) + Framed(kBlock2), false},
        {"GluedLaterBlock", false, Framed(kBlock2) + Framed(kBlock2), false},
        {"PartRecordOver", false, Framed(kBlock2 + "1230"), false},
        {"MarksInPackedIds", false, Framed(packedMarks + kBlock2), true},
    };
    // Each case gets its own rig. A later-block case first takes an empty answer to "I", so the
    // bad answer goes to ReadNext's acknowledgement.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordsRig rig;
        rig.AnswerConfig(kPacked3);
        if (c.first) {
            rig.line->Expect(Command('I')).Reply(c.answer, 5);
        } else {
            rig.line->Expect(Command('I')).Reply(Framed(""), 5);
            rig.line->Expect(kAck).Reply(c.answer, 5);
        }
        rig.line->Expect(kNak).Reply(Framed(kBlock2), 5);

        // Read fails only when the bad answer is the first block; in that case ReadNext is not
        // called.
        EXPECT_EQ(rig.records->Read(), !c.first);
        if (!c.first) {
            EXPECT_EQ(rig.records->ReadNext(), c.taken);
        }
        if (c.taken) {
            // The record with marks plus the two records of kBlock2 make three.
            EXPECT_EQ(rig.records->Count(), 3);
            EXPECT_EQ(rig.records->Item(1)->ID(), "\x02\x03\x03");
            continue;
        }
        EXPECT_EQ(rig.ErrorCode(), code::BadFrame);
        EXPECT_EQ(rig.records->Count(), 0);
        EXPECT_FALSE(rig.records->EOD());

        // The retry waits for the line to be quiet, so more than 2001 ms pass on the line's clock
        // before the block arrives again.
        const double start = rig.line->NowMs();
        EXPECT_TRUE(rig.records->RetryRead());
        EXPECT_GT(rig.line->NowMs() - start, 2001);
        EXPECT_EQ(FieldsOf(*rig.records), kBlock2Fields);
        EXPECT_TRUE(rig.ScriptMet());
    }
}

TEST(ColRecordFaults, FailingReadNextEmptiesTheCollectionAndKeepsEod) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    rig.line->Expect(Command('I')).Reply(Framed(kBlock2), 5);
    // Read's block is followed by a silent acknowledgement, then one answered by EOT, then one
    // that stays silent after the end.
    rig.line->Expect(kAck);  // silent terminal
    rig.line->Expect(kAck).Reply(kEot, 5);
    rig.line->Expect(kAck);  // silent again, after the end

    ASSERT_TRUE(rig.records->Read());
    ASSERT_EQ(rig.records->Count(), 2);
    // The time-out empties the collection but does not set EOD.
    EXPECT_FALSE(rig.records->ReadNext());
    EXPECT_EQ(rig.ErrorCode(), code::TimedOut);
    EXPECT_EQ(rig.records->Count(), 0);
    EXPECT_FALSE(rig.records->EOD());

    EXPECT_TRUE(rig.records->ReadNext());
    EXPECT_TRUE(rig.records->EOD());
    EXPECT_EQ(rig.ErrorCode(), code::Ok);  // the end of data reports success

    // Past the end, a silent terminal fails ReadNext with TimedOut, while EOD stays set.
    EXPECT_FALSE(rig.records->ReadNext());
    EXPECT_TRUE(rig.records->EOD());
    EXPECT_EQ(rig.ErrorCode(), code::TimedOut);
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(ColRecordFaults, ParityErrorFailsEveryBlockUntilAClearingExchange) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    rig.line->Expect(Command('I')).Reply(Framed(kBlock2), 5);
    // The second block arrives with a parity error; the next two exchanges carry sound blocks.
    rig.line->Expect(kAck).ParityError(1).Reply(Framed(kBlock2), 4);
    rig.line->Expect(kNak).Reply(Framed(kBlock2), 5);  // sound, and still refused
    rig.line->Expect(kAck).Reply(Framed(kBlock2), 5);
    // Starting over queries the configuration, which clears the error.
    rig.ScriptDownload(kPacked3, {kBlock2, kBlock2});

    ASSERT_TRUE(rig.records->Read());
    // ReadNext reports ParityError. RetryRead and a further ReadNext keep failing with it even
    // though their blocks are sound, and the collection stays empty.
    EXPECT_FALSE(rig.records->ReadNext());
    EXPECT_EQ(rig.ErrorCode(), code::ParityError);
    EXPECT_FALSE(rig.records->RetryRead());
    EXPECT_EQ(rig.ErrorCode(), code::ParityError);
    EXPECT_FALSE(rig.records->ReadNext());
    EXPECT_EQ(rig.ErrorCode(), code::ParityError);
    EXPECT_EQ(rig.records->Count(), 0);

    // A new download starts with the configuration query, which clears the error; two blocks of
    // two records each give 4.
    EXPECT_EQ(DownloadAll(*rig.records).size(), 4u);
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(ColRecordOrder, ReadNextBeforeAnyReadHasNoIdField) {
    RecordsRig rig;
    // With no Read before it, the record carries no ID field. The block holds one nine-character
    // record, and the ID comes back as "" although IDLen is 3.
    rig.control->SetIDLen(3);
    rig.line->Expect(kAck).Reply(Framed("1"
                                        "<"
                                        "25"
                                        "08"
                                        "30"
                                        "x"),
                                 5);
    EXPECT_TRUE(rig.records->ReadNext());
    EXPECT_EQ(FieldsOf(*rig.records), (std::vector<RecordFields>{{"", 1, "12/25", "08:30"}}));
}

// One answer to the count query, with the count it gives or the error it raises.
struct CountCase {
    std::string answer;
    int16_t count;      // when it succeeds
    int32_t error = 0;  // the error raised, else 0
};

TEST(ColRecordCount, DigitsCountedFromZeroCharacter) {
    const CountCase cases[] = {
        {"01:5", 421},
        {"001:", 26},
        {"0000", 0},
        {"00105", 16},  // characters after the fourth are ignored
        {"7???", 32767},
        {"0/00", -256},
        {"8000", 0, err::Overflow},
        {std::string("\x00"
                     "000",
                     4),
         0, err::Overflow},
        {"0\xFF"
         "00",
         0, err::Overflow},          // 207 x 256 does not fit
        {"7??@", 0, err::Overflow},  // 32767 + 1
        {"012", 0, err::InvalidArgument},
        {"", 0, err::InvalidArgument},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(Hex(c.answer));
        RecordsRig rig;
        // The first query sets the count to 7, so each failing case can show that the last count
        // is kept.
        rig.line->Expect(Command('A')).Reply(Framed("0007"), 5).Expect(kAck);
        rig.line->Expect(Command('A')).Reply(Framed(c.answer), 5).Expect(kAck);
        ASSERT_TRUE(rig.records->GetDevRecordesNumber());
        ASSERT_EQ(rig.records->RecordsNum(), 7);
        if (c.error) {
            ExpectError(c.error, [&] { rig.records->GetDevRecordesNumber(); });
            EXPECT_EQ(rig.records->RecordsNum(), 7);
        } else {
            EXPECT_TRUE(rig.records->GetDevRecordesNumber());
            EXPECT_EQ(rig.records->RecordsNum(), c.count);
        }
        EXPECT_TRUE(rig.ScriptMet());
    }
}

TEST(ColRecordCount, FailureKeepsTheLastCountAndTheBlock) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    rig.line->Expect(Command('I')).Reply(Framed(kBlock2), 5);
    // The terminal stays silent to the count query, which is followed by an acknowledgement.
    rig.line->Expect(Command('A')).Expect(kAck);  // silent

    ASSERT_TRUE(rig.records->Read());
    EXPECT_FALSE(rig.records->GetDevRecordesNumber());
    EXPECT_EQ(rig.ErrorCode(), code::TimedOut);
    // No count was ever read, so RecordsNum stays 0.
    EXPECT_EQ(rig.records->RecordsNum(), 0);
    EXPECT_EQ(rig.records->Count(), 2);  // the count query leaves the block alone
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(ColRecordClear, ErasesAndEmptiesTheCollection) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    rig.line->Expect(Command('I')).Reply(Framed(kBlock2), 5);
    // The erase command is acknowledged, after which the host sends EOT.
    rig.line->Expect(Command('D')).Reply(kAck, 50).Expect(kEot);

    ASSERT_TRUE(rig.records->Read());
    EXPECT_TRUE(rig.records->Clear());
    EXPECT_EQ(rig.records->Count(), 0);
    // Clear empties the collection and leaves EOD unset.
    EXPECT_FALSE(rig.records->EOD());
    EXPECT_TRUE(rig.ScriptMet());
}

TEST(ColRecordClear, RefusedEraseStillEmptiesTheCollection) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    rig.line->Expect(Command('I')).Reply(Framed(kBlock2), 5);
    // The terminal refuses the erase with a negative acknowledgement.
    rig.line->Expect(Command('D')).Reply(kNak, 5);

    ASSERT_TRUE(rig.records->Read());
    EXPECT_FALSE(rig.records->Clear());
    EXPECT_EQ(rig.ErrorCode(), code::Refused);
    EXPECT_EQ(rig.records->Count(), 0);
    EXPECT_TRUE(rig.ScriptMet());
    // Each byte takes three characters in Hex, so substr(21) skips the seven bytes Read wrote and
    // leaves only the erase command.
    EXPECT_EQ(Hex(rig.line->Written()).substr(21), "05 30 44");  // no EOT after a refusal
}

TEST(ColRecordControl, NewTerminalNumberForgetsTheBlock) {
    RecordsRig rig;
    rig.AnswerConfig(kPacked3);
    rig.line->Expect(Command('I')).Reply(Framed(kBlock2), 5);
    ASSERT_TRUE(rig.records->Read());
    // Setting a new terminal number empties the collection without any exchange, so the written
    // bytes stay the seven that Read sent.
    rig.control->SetID(4);
    EXPECT_EQ(rig.records->Count(), 0);
    EXPECT_EQ(rig.line->Written().size(), 7u);  // nothing sent
}

TEST(ColRecordControl, UnlinkedObjectRaisesObjectNotSet) {
    // A ColRecord made on its own is linked to no control, so Read and the count query both raise
    // ObjectNotSet.
    ColRecord records;
    ExpectError(err::ObjectNotSet, [&] { records.Read(); });
    ExpectError(err::ObjectNotSet, [&] { records.GetDevRecordesNumber(); });
}

}  // namespace
}  // namespace kelo::test
