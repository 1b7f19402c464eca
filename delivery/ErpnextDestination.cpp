/*
 * Builds the ERPNext destination. The constructor checks the settings, reads and checks the token
 * and the CA file, and starts the client. Deliver hands each clocking to DeliverInPieces alone, so
 * the first Retry holds back all the rest. DeliverOne parks clockings that cannot be sent,
 * form-encodes the fields, posts them with the token header and removes the token from the
 * outcome's reason.
 */
#include "delivery/ErpnextDestination.h"

#include "delivery/DeliverInPieces.h"
#include "delivery/DestinationSetup.h"
#include "delivery/ErpnextAnswer.h"

namespace kelo::delivery {

namespace {

const ErpnextSettings& Checked(const ErpnextSettings& settings) {
    // endpoint_ is the first member built, so this throws before the token file is ever read.
    ThrowProblems(SettingsProblems(settings));
    return settings;
}

std::string Endpoint(const ErpnextSettings& settings) {
    std::string site = settings.url;
    while (!site.empty() && site.back() == '/') site.pop_back();
    return site + "/api/method/" + settings.method;
}

// The token as the Authorization header needs it: API_KEY:API_SECRET, both
// present, on one line with nothing that could end the header.
Secret CheckedToken(const std::string& source) {
    Secret token = ReadSecret(source);
    const std::string_view text = token.Reveal();
    const size_t colon = text.find(':');
    // Example: "k:s" passes; ":s", "k:" and "ks" fail over the colon, and "k: s" fails in the loop
    // below.
    bool plain = colon != std::string_view::npos && colon > 0 && colon + 1 < text.size();
    // Every byte must lie above 0x20 and differ from DEL, so no space, tab, CR or LF can reach the
    // header line.
    for (char c : text) plain = plain && static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
    if (!plain)
        throw DeliveryError("token_file " + source +
                            ": must hold API_KEY:API_SECRET on one line, without spaces");
    return token;
}

}  // namespace

std::string ErpnextTimestamp(const std::string& timestamp) {
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (timestamp.size() != kShape.size()) return "";
    for (size_t i = 0; i < kShape.size(); ++i) {
        const char c = timestamp[i];
        // Only the shape is checked, digit by digit; month and day ranges are not. The 'T' at
        // index 10 then becomes a space.
        if (kShape[i] == 'd' ? (c < '0' || c > '9') : c != kShape[i]) return "";
    }
    std::string text = timestamp;
    text[10] = ' ';
    return text;
}

// Members are built in declaration order: the settings are checked through endpoint_, then the
// token is read, then the CA file is checked for the client.
ErpnextDestination::ErpnextDestination(const ErpnextSettings& settings)
    : endpoint_(Endpoint(Checked(settings))),
      match_(settings.match),
      employeeFieldname_(settings.employeeFieldname),
      batch_(settings.batch),
      token_(CheckedToken(settings.tokenFile)),
      client_(HttpsOptions{settings.timeout, CheckedCaFile(settings.caFile)}) {}

std::vector<Outcome> ErpnextDestination::Deliver(std::span<const Clocking> clockings) {
    // A piece of 1 makes each clocking its own call. DeliverInPieces stops after the first Retry
    // and fills the rest.
    return DeliverInPieces(clockings, 1, [this](std::span<const Clocking> one) {
        return std::vector<Outcome>{DeliverOne(one.front())};
    });
}

Outcome ErpnextDestination::DeliverOne(const Clocking& clocking) {
    const bool byCard = match_ == EmployeeMatch::Card;
    const std::string& value = byCard ? clocking.card : clocking.employee;
    // A missing value is the clocking's own problem, so it is parked rather than retried without
    // end.
    if (value.empty())
        return Outcome::Parked(byCard ? "the clocking has no card"
                                      : "card " + clocking.card + " has no employee number");
    const std::string time = ErpnextTimestamp(clocking.timestamp);
    if (time.empty()) return Outcome::Parked("the clocking's date and time are unreadable");

    std::vector<std::pair<std::string, std::string>> fields = {
        {"employee_field_value", value}, {"timestamp", time}, {"device_id", clocking.terminal}};
    // log_type is sent only for In or Out; for Unknown the field is left out.
    if (clocking.logType != LogType::Unknown)
        fields.emplace_back("log_type", LogTypeText(clocking.logType));
    if (!employeeFieldname_.empty()) fields.emplace_back("employee_fieldname", employeeFieldname_);

    const std::string_view token = token_.Reveal();
    const HttpAnswer answer =
        client_.Post(endpoint_, "application/x-www-form-urlencoded", FormEncode(fields),
                     {"Authorization: token " + std::string(token), "Accept: application/json"});
    Outcome outcome = ReadErpnextAnswer(answer);
    // Both the whole token and the secret after its colon are removed from the reason, in case the
    // server's text echoes either. CheckedToken guarantees the colon exists.
    outcome.reason = Redact(outcome.reason, {token, token.substr(token.find(':') + 1)});
    return outcome;
}

}  // namespace kelo::delivery
