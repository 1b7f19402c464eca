// ERPNext's check-in method as the destination sees it: each clocking a
// check-in once, repeats answered as duplicates, refusals parked.

#include "delivery/ErpnextDestination.h"

#include <gtest/gtest.h>

#include "ReceiverFixture.h"

namespace kelo::delivery {
namespace {

using testing::Fault;
using testing::Kinds;

class ErpnextTest : public testing::ReceiverFixture {
  protected:
    // The third argument is false only for n == 5, so card 100005 maps to the one inactive
    // employee. Each card n maps to HR-EMP-0000n.
    void SetUp() override {
        // Cards 100000..100006 of SampleClockings, one inactive.
        for (int n = 0; n < 7; ++n)
            receiver->AddEmployee("10000" + std::to_string(n), "HR-EMP-0000" + std::to_string(n),
                                  n != 5);
    }
};

// Deliver returns one outcome per clocking, in input order. The timestamp is sent with a space in
// place of the T, the terminal becomes the device id, and the matching field defaults to
// attendance_device_id.
TEST_F(ErpnextTest, EachClockingBecomesACheckinWithTheMethodsFields) {
    ErpnextDestination erp(Erpnext());
    auto clockings = testing::SampleClockings(3);
    clockings[2].logType = LogType::Unknown;
    EXPECT_EQ(Kinds(erp.Deliver(clockings)), "DDD");
    const auto checkins = receiver->Checkins();
    ASSERT_EQ(checkins.size(), 3u);
    EXPECT_EQ(checkins[0].employee, "HR-EMP-00001");
    EXPECT_EQ(checkins[0].time, "2024-03-01 00:01:00");
    EXPECT_EQ(checkins[0].deviceId, "front-door");
    EXPECT_EQ(checkins[0].logType, "IN");
    EXPECT_EQ(checkins[1].logType, "OUT");
    EXPECT_EQ(checkins[0].fieldname, "attendance_device_id");
    // An unknown log type is left out, not sent empty.
    const auto requests = receiver->Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].params.count("log_type"), 0u);
    EXPECT_EQ(requests[0].path,
              "/api/method/"
              "hrms.hr.doctype.employee_checkin.employee_checkin.add_log_based_on_employee_field");
    // The header carries the token file's content after "token ", without the newline the fixture
    // wrote after it.
    EXPECT_EQ(requests[0].headers.find("Authorization")->second,
              std::string("token ") + testing::kToken);
}

// The timeout is cut to 500 ms so the Hang fault fails fast. Requests: one in the first run, one
// in the second and four in the third, 6 in all. Each failed call stops the rest of its run, and
// the receiver keeps both check-ins it made without answering.
TEST_F(ErpnextTest, ARepeatAfterALostAnswerIsDeliveredOnce) {
    ErpnextSettings settings = Erpnext();
    settings.timeout = std::chrono::milliseconds(500);
    const auto clockings = testing::SampleClockings(4);
    {
        // The check-in is made, the answer comes too late.
        ErpnextDestination erp(settings);
        // Queued faults apply to the receiver's next requests in order. Here only the first
        // request hangs.
        receiver->QueueFaults({Fault::Hang()});
        EXPECT_EQ(Kinds(erp.Deliver(clockings)), "RRRR");
        // The hung request is released while this destination still exists, so the receiver is not
        // left blocked on it.
        receiver->Release();
    }
    {
        // The check-in is made, the connection closes before the answer.
        ErpnextDestination erp(settings);
        receiver->QueueFaults({Fault::Drop()});
        EXPECT_EQ(Kinds(erp.Deliver(std::span(clockings).subspan(1))), "RRR");
    }
    EXPECT_EQ(receiver->Checkins().size(), 2u);
    // All of them again: the first two are ERPNext's duplicates.
    ErpnextDestination erp(settings);
    // The first two clockings come back as duplicates and count as Delivered, so the third run
    // ends with four check-ins, not six.
    EXPECT_EQ(Kinds(erp.Deliver(clockings)), "DDDD");
    EXPECT_EQ(receiver->Checkins().size(), 4u);
    EXPECT_EQ(receiver->RequestCount(), 6);
}

// A parked clocking does not stop the ones after it, unlike a retry. Of six clockings, three are
// parked and five requests are sent, because the empty timestamp is parked before any request is
// made.
TEST_F(ErpnextTest, RefusalsOnTheClockingsOwnAccountAreParkedAndTheRestGoOn) {
    ErpnextDestination erp(Erpnext());
    auto clockings = testing::SampleClockings(6);  // c-5 has card 100005: inactive
    clockings[1].card = "999999";                  // nobody's
    clockings[3].timestamp = "";                   // the terminal's date was unreadable
    const auto outcomes = erp.Deliver(clockings);
    EXPECT_EQ(Kinds(outcomes), "DPDPPD");
    EXPECT_NE(outcomes[1].reason.find("No Employee found"), std::string::npos)
        << outcomes[1].reason;
    EXPECT_NE(outcomes[1].reason.find("999999"), std::string::npos) << outcomes[1].reason;
    EXPECT_NE(outcomes[3].reason.find("unreadable"), std::string::npos) << outcomes[3].reason;
    EXPECT_NE(outcomes[4].reason.find("Inactive Employee HR-EMP-00005"), std::string::npos)
        << outcomes[4].reason;
    EXPECT_EQ(receiver->Checkins().size(), 3u);
    EXPECT_EQ(receiver->RequestCount(), 5);  // the unreadable time was never sent
}

// Matching by employee number sends the clocking's employee value under the configured field name.
// A clocking without one is parked, with a reason that names its card.
TEST_F(ErpnextTest, ByEmployeeNumberInANamedField) {
    receiver->AddEmployee("E1", "HR-EMP-00101");
    ErpnextSettings settings = Erpnext();
    settings.match = EmployeeMatch::EmployeeNumber;
    settings.employeeFieldname = "employee_number";
    ErpnextDestination erp(settings);
    auto clockings = testing::SampleClockings(1);
    auto nobody = testing::SampleClockings(1, 2);
    nobody[0].employee.clear();
    clockings.push_back(nobody[0]);
    const auto outcomes = erp.Deliver(clockings);
    EXPECT_EQ(Kinds(outcomes), "DP");
    EXPECT_EQ(outcomes[1].reason, "card 100002 has no employee number");
    ASSERT_EQ(receiver->Checkins().size(), 1u);
    EXPECT_EQ(receiver->Checkins()[0].employee, "HR-EMP-00101");
    EXPECT_EQ(receiver->Checkins()[0].fieldname, "employee_number");
}

TEST_F(ErpnextTest, TheMethodPathOfOlderReleases) {
    const std::string older =
        "erpnext.hr.doctype.employee_checkin.employee_checkin.add_log_based_on_employee_field";
    testing::ReceiverOptions options = Options();
    options.erpnextMethod = older;
    testing::TestReceiver oldSite(options);
    oldSite.AddEmployee("100001", "HR-EMP-00001");
    ErpnextSettings settings = Erpnext();
    // A trailing slash on the site URL still reaches the method.
    settings.url = oldSite.SiteUrl() + "/";
    {
        // The newer path on an older site: a retry that says where to look.
        ErpnextDestination newer(settings);
        const auto outcomes = newer.Deliver(testing::SampleClockings(1));
        EXPECT_EQ(Kinds(outcomes), "R");
        EXPECT_NE(outcomes[0].reason.find("erpnext.hr"), std::string::npos) << outcomes[0].reason;
    }
    settings.method = older;
    ErpnextDestination erp(settings);
    EXPECT_EQ(Kinds(erp.Deliver(testing::SampleClockings(1))), "D");
    EXPECT_EQ(oldSite.Checkins().size(), 1u);
}

// The first request succeeds and the second gets a 502, so only 2 requests are made. The third and
// fourth clockings are held back as Retry, with "not sent" in their reasons.
TEST_F(ErpnextTest, AFailingCallHoldsBackTheClockingsAfterIt) {
    ErpnextDestination erp(Erpnext());
    receiver->QueueFaults({Fault::None(), Fault::Answer(502, "Bad Gateway")});
    const auto outcomes = erp.Deliver(testing::SampleClockings(4));
    EXPECT_EQ(Kinds(outcomes), "DRRR");
    EXPECT_NE(outcomes[1].reason.find("Bad Gateway"), std::string::npos) << outcomes[1].reason;
    EXPECT_NE(outcomes[3].reason.find("not sent"), std::string::npos) << outcomes[3].reason;
    EXPECT_EQ(receiver->RequestCount(), 2);
}

TEST_F(ErpnextTest, TheTokenAppearsInNoReason) {
    const std::string wrong = testing::WriteFile(dir / "wrong.token", "api-key-4b1d:wrong-secret");
    ErpnextSettings settings = Erpnext();
    settings.tokenFile = wrong;
    std::vector<std::string> reasons;
    {
        ErpnextDestination refused(settings);
        reasons.push_back(refused.Deliver(testing::SampleClockings(1))[0].reason);
        EXPECT_NE(reasons[0].find("check token_file"), std::string::npos) << reasons[0];
    }
    ErpnextDestination erp(Erpnext());
    // Echo faults reflect the request back, Authorization header included, in the answer body.
    // Each of the three deliveries uses up one queued fault.
    receiver->QueueFaults({Fault::Echo(500), Fault::Echo(417),
                           Fault::Answer(500, std::string("secret ") + testing::kTokenSecret)});
    for (int i = 0; i < 3; ++i)
        reasons.push_back(erp.Deliver(testing::SampleClockings(1))[0].reason);
    // The echo is kept, the token in it is not.
    EXPECT_NE(reasons[1].find("token [secret]"), std::string::npos) << reasons[1];
    for (const std::string& reason : reasons) {
        EXPECT_EQ(reason.find(testing::kTokenSecret), std::string::npos) << reason;
        EXPECT_EQ(reason.find("wrong-secret"), std::string::npos) << reason;
    }
}

// Each of these is refused when the destination is built: no colon, an empty key, an empty secret,
// or a blank or line break inside. The error names the expected form. Every sample contains
// "s3cr3t", so the second check shows that no part of the file leaks into the message.
TEST_F(ErpnextTest, ATokenFileThatIsNotKeyColonSecretIsRefused) {
    for (const std::string& content :
         {std::string("no-colon-s3cr3t"), std::string(":s3cr3t-only"), std::string("s3cr3t-key:"),
          std::string("key:s3cr3t ret"), std::string("key:s3cr3t\nret")}) {
        ErpnextSettings settings = Erpnext();
        settings.tokenFile = testing::WriteFile(dir / "bad.token", content);
        try {
            ErpnextDestination erp(settings);
            ADD_FAILURE() << "took " << content;
        } catch (const DeliveryError& e) {
            EXPECT_NE(std::string(e.what()).find("API_KEY:API_SECRET"), std::string::npos);
            EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace kelo::delivery
