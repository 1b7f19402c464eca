/*
 * Checks the control's own properties over a scripted line and a recording host. It covers the
 * terminal ID and the address character derived from it, and the host's change marks from each
 * setter. It also covers defaults from creation versus defaults from loading, and round trips
 * through memory and file property bags. The remaining checks are how the child objects link to
 * the control, naming the device by path or port number, the fixed size, closing the port on
 * destruction and the 16-bit error code.
 */
#include "KeloCtrl.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "ControlOnScript.h"
#include "ErrorChecks.h"
#include "common/KeloError.h"

namespace kelo {
namespace {

using test::ControlOnScript;
using test::ErrorOf;
using test::RecordingHost;
using test::ScriptedLine;

// IDs 0 to 31 are accepted. An ID outside that range raises MistakeValue and leaves the old ID in
// place.
TEST(KeloControlTest, IdRangeAndAddress) {
    ControlOnScript t;
    t.control->SetID(31);
    EXPECT_EQ(t.control->ID(), 31);
    for (int16_t bad : {-1, 32}) {
        try {
            t.control->SetID(bad);
            ADD_FAILURE() << bad;
        } catch (const KeloError& e) {
            EXPECT_EQ(e.Number(), err::MistakeValue);
        }
        EXPECT_EQ(t.control->ID(), 31);
    }
    t.line->Expect("\x05O\x4D");  // terminal 31 answers to "O"
    t.control->SendCommand("M", "");
    EXPECT_TRUE(t.line->Mismatches().empty());
}

TEST(KeloControlTest, SettersMarkTheirPropertiesChanged) {
    ControlOnScript t;
    t.control->SetID(3);
    // 100 is not a usual baud rate, yet it is kept and reported back.
    t.control->SetBaudRate(100);  // stored without complaint
    t.control->SetParityMode(ParityType::Unkown);
    t.control->SetCommPort(4);
    t.control->SetIDLen(10);
    // Each setter adds its property name once, in call order.
    EXPECT_EQ(t.host->changed,
              (std::vector<std::string>{"ID", "BaudRate", "ParityMode", "CommPort", "IDLen"}));
    EXPECT_EQ(t.control->BaudRate(), 100);
    EXPECT_EQ(t.control->CommPort(), 4);
}

TEST(KeloControlTest, PortNumberTheComponentRefusesRaisesAtOnce) {
    ControlOnScript t;
    // The serial component rejects port 0 before the property is marked, so nothing is recorded as
    // changed.
    EXPECT_THROW(t.control->SetCommPort(0), KeloError);
    EXPECT_TRUE(t.host->changed.empty());
}

TEST(KeloControlTest, NewInstanceDefaults) {
    auto host = std::make_shared<RecordingHost>();
    auto control = KeloControl::Create(host, std::make_unique<ScriptedLine>());
    // InitProperties raises exactly one init event on the host.
    control->InitProperties();
    EXPECT_EQ(host->initEvents, 1);
    EXPECT_EQ(control->BaudRate(), 9600);
    EXPECT_EQ(control->ParityMode(), ParityType::Odd);
    EXPECT_EQ(control->ID(), 0);
    EXPECT_EQ(control->IDLen(), 0);
    EXPECT_EQ(control->ErrorCode(), 0);
    EXPECT_EQ(control->CommPort(), 1);  // the serial component's own default
}

TEST(KeloControlTest, LoadUsesDefaultsForMissingKeys) {
    ControlOnScript t;
    MemoryPropertyBag empty;
    t.control->ReadProperties(empty);
    // Loading an empty bag gives port 2, while a new instance starts at 1.
    EXPECT_EQ(t.control->CommPort(), 2);
    EXPECT_EQ(t.control->BaudRate(), 9600);
    EXPECT_EQ(t.control->ParityMode(), ParityType::Odd);
}

TEST(KeloControlTest, SaveAndLoadKeepEveryProperty) {
    ControlOnScript a;
    a.control->SetBaudRate(2400);
    a.control->SetParityMode(ParityType::Even);
    a.control->SetCommPort(5);
    a.control->SetID(12);
    a.control->SetIDLen(10);
    MemoryPropertyBag bag;
    a.control->WriteProperties(bag);

    ControlOnScript b;
    b.control->ReadProperties(bag);
    EXPECT_EQ(b.control->BaudRate(), 2400);
    EXPECT_EQ(b.control->ParityMode(), ParityType::Even);
    EXPECT_EQ(b.control->CommPort(), 5);
    EXPECT_EQ(b.control->ID(), 12);
    EXPECT_EQ(b.control->IDLen(), 10);
}

TEST(KeloControlTest, DefaultsAreLeftOutOfTheBag) {
    ControlOnScript t;
    t.control->SetCommPort(2);
    MemoryPropertyBag bag;
    t.control->WriteProperties(bag);
    // Port 2 equals the load default, so writing leaves the bag empty. Properties equal to their
    // load defaults are not stored.
    EXPECT_TRUE(bag.Values().empty());
}

TEST(KeloControlTest, LoadTakesAnIdWithoutRangeCheck) {
    MemoryPropertyBag bag;
    // SetID would reject 40, but loading bypasses that range check.
    bag.WriteProperty("ID", 40, 0);
    ControlOnScript t;
    t.control->ReadProperties(bag);
    EXPECT_EQ(t.control->ID(), 40);
}

TEST(KeloControlTest, FileBagSurvivesARestart) {
    auto path = std::filesystem::path(::testing::TempDir()) / "kelo-control-props.txt";
    // Removing the file first keeps a file from an earlier run from affecting the result.
    std::filesystem::remove(path);
    {
        ControlOnScript t;
        t.control->SetIDLen(10);
        t.control->SetBaudRate(1200);
        FilePropertyBag bag(path);
        t.control->WriteProperties(bag);
        // Save writes the bag to the file, so the second bag below can read it back.
        bag.Save();
    }
    FilePropertyBag bag(path);
    ControlOnScript t;
    t.control->ReadProperties(bag);
    EXPECT_EQ(t.control->IDLen(), 10);
    EXPECT_EQ(t.control->BaudRate(), 1200);
    std::filesystem::remove(path);
}

TEST(KeloControlTest, ChildrenAreCreatedOnceAndLinked) {
    ControlOnScript t;
    auto config = t.control->Config();
    // Config returns the same child object on each call.
    EXPECT_EQ(config, t.control->Config());
    EXPECT_TRUE(config->HasOwner());
    EXPECT_TRUE(t.control->Alarm()->HasOwner());
    EXPECT_TRUE(t.control->Record()->HasOwner());
    EXPECT_TRUE(t.control->UfmtData()->HasOwner());
    // A child the host keeps after its control ends is no longer linked.
    t.control.reset();
    // The child outlives the control but drops its link when the control is destroyed.
    EXPECT_FALSE(config->HasOwner());
}

// The obvious first program creates a control and goes straight to a child:
// without a load of saved properties the children must be linked already.
TEST(KeloControlTest, ControlFromCreateIsReadyWithoutLoading) {
    // A null host is allowed, and the children are linked without a properties load.
    auto control = KeloControl::Create(nullptr, std::make_unique<ScriptedLine>());
    EXPECT_TRUE(control->Config()->HasOwner());
    EXPECT_TRUE(control->Alarm()->HasOwner());
    EXPECT_TRUE(control->Shift()->HasOwner());
    EXPECT_TRUE(control->Depart()->HasOwner());
    EXPECT_TRUE(control->Record()->HasOwner());
    EXPECT_TRUE(control->UfmtData()->HasOwner());
}

TEST(KeloControlTest, DeviceNamedDirectlyOrThroughThePortNumber) {
    auto control = KeloControl::Create();
    control->SetCommPort(3);
    // With no device name set, the device is the path derived from the port number.
    EXPECT_EQ(control->Device(), PosixSerialPort::DevicePathForPort(3));
    for (const std::string name :
         {"/dev/ttyUSB0", "rfc2217://10.0.0.5:2001", "tcp://[fd00::5]:7"}) {
        control->SetDevice(name);
        EXPECT_EQ(control->Device(), name);
    }
    // An empty name returns the control to the port-number path.
    control->SetDevice("");
    EXPECT_EQ(control->Device(), PosixSerialPort::DevicePathForPort(3));
}

TEST(KeloControlTest, DeviceNameRefusedByAComponentWithoutNames) {
    auto control = KeloControl::Create(nullptr, std::make_unique<ScriptedLine>());
    // The scripted line cannot take a device name, so setting one raises InvalidPropertyValue.
    EXPECT_EQ(ErrorOf([&] { control->SetDevice("/dev/ttyUSB0"); }), err::InvalidPropertyValue);
}

TEST(KeloControlTest, CannotBeResized) {
    ControlOnScript t;
    // Resize is ignored, and the control stays 390 by 390.
    t.control->Resize(1000, 20);
    EXPECT_EQ(t.control->Width(), 390);
    EXPECT_EQ(t.control->Height(), 390);
}

TEST(KeloControlTest, TerminateClosesAPortLeftOpen) {
    auto owned = std::make_unique<ScriptedLine>();
    ScriptedLine* line = owned.get();
    auto control = KeloControl::Create(nullptr, std::move(owned));
    // NAK (0x15) answers the erase command 'D'.
    line->Reply("\x15", 5);
    control->SendCommand("D", "");  // a refused erase leaves the port open
    ASSERT_TRUE(line->PortOpen());
    // The log is shared because the line is destroyed together with the control.
    auto log = line->SharedLog();
    control.reset();
    EXPECT_EQ(log->back(), "close");
}

TEST(KeloControlTest, ErrorCodeShowsAsSixteenBits) {
    ControlOnScript t;
    // 65537 is 0x10001, and only the low 16 bits, 1, are kept.
    t.control->SetErrorCode(65537);
    EXPECT_EQ(t.control->ErrorCode(), 1);
}

}  // namespace
}  // namespace kelo
