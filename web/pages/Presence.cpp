/*
 * Builds today's presence list for the people page. WhoIsIn first gives every person holding a
 * card today an entry marked not clocked, and maps each held card to its employee. It then feeds
 * today's clockings one by one to Count, which moves that person's Tally, or a separate tally for
 * a card nobody holds, to in, out or on a break. The people are sorted by department and name, and
 * the unheld cards are appended after them; PresenceWord gives the page's words.
 */
#include "web/pages/Presence.h"

#include <algorithm>
#include <map>

#include "store/LocalTime.h"

namespace kelo::web {

namespace {

// An empty bound leaves that side open. Both bounds are inclusive, and "yyyy-mm-dd" strings
// compare in calendar order.
bool HeldOn(const store::PersonRow& p, const std::string& day) {
    return (p.validFrom.empty() || p.validFrom <= day) && (p.validTo.empty() || day <= p.validTo);
}

// Where each clocking's person is kept: by employee, or by card for a card
// nobody holds today.
struct Tally {
    PersonToday person;
    int counted = 0;
    int64_t lastCounted = -1;  // civil seconds of the last counted clocking
};

void Count(Tally& t, const store::StoredClocking& c, const attendance::KeyMeanings& keys,
           int64_t doubleTap) {
    const std::string time = c.row.timestamp.substr(11);
    const int64_t at = store::ParseCivilText(c.row.timestamp).value_or(0);
    Presence presence;
    if (keys.alternate) {
        // The double tap is measured from the last counted clocking: with doubleTapMinutes 2, taps
        // at 08:00:00 and 08:01:30 (90 s apart) count once, and a third at 08:02:30 (150 s after
        // the counted one) counts again, as out.
        if (t.lastCounted >= 0 && at - t.lastCounted <= doubleTap) return;
        // An odd count is in and an even count is out, so the third counted clocking of the day
        // makes the person in again.
        presence = ++t.counted % 2 == 1 ? Presence::In : Presence::Out;
    } else {
        switch (keys.Of(c.row.record.key)) {
            case attendance::Meaning::In:
            case attendance::Meaning::BreakIn:
                presence = Presence::In;
                break;
            case attendance::Meaning::Out:
                presence = Presence::Out;
                break;
            case attendance::Meaning::BreakOut:
                presence = Presence::OnBreak;
                break;
            // A key with no meaning leaves the tally untouched: presence and the last in and out
            // times stay as they were.
            default:
                return;
        }
    }
    // Only counted clockings get here. A break-out fills lastOut just as an out does, because only
    // In fills lastIn.
    t.lastCounted = at;
    t.person.presence = presence;
    t.person.card = c.row.record.card;
    t.person.terminal = c.terminal;
    (presence == Presence::In ? t.person.lastIn : t.person.lastOut) = time;
}

}  // namespace

const char* PresenceWord(Presence presence) {
    switch (presence) {
        case Presence::NotClocked:
            return "not clocked today";
        case Presence::In:
            return "in";
        case Presence::OnBreak:
            return "on a break";
        case Presence::Out:
            return "out";
    }
    return "";
}

std::vector<PersonToday> WhoIsIn(const std::vector<store::PersonRow>& people,
                                 const std::vector<store::StoredClocking>& clockings,
                                 const attendance::KeyMeanings& keys,
                                 const attendance::HoursOptions& hours, const std::string& today) {
    std::map<std::string, Tally> byEmployee;
    std::map<std::string, std::string> employeeOfCard;
    for (const store::PersonRow& p : people) {
        if (!HeldOn(p, today)) continue;
        // If two people hold the same card today, the later row in `people` takes its clockings. A
        // person with several cards gets each of them mapped.
        employeeOfCard[p.card] = p.employee;
        Tally& t = byEmployee[p.employee];
        // Only a person's first held row fills the entry, so that row's card is shown until a
        // clocking replaces it.
        if (t.person.employee.empty())
            t.person = {p.employee, p.name, p.department, p.card, Presence::NotClocked, {}, {}, {}};
    }
    std::map<std::string, Tally> unheldCards;
    // Minutes are turned into seconds to compare with differences of civil seconds.
    const int64_t doubleTap = int64_t{hours.doubleTapMinutes} * 60;
    for (const store::StoredClocking& c : clockings) {
        // Rows too short for "yyyy-mm-ddThh:mm:ss" are skipped, as are rows not dated today, so
        // substr(11) in Count stays in range.
        if (c.row.timestamp.size() < 19 || c.row.timestamp.compare(0, 10, today) != 0) continue;
        const auto holder = employeeOfCard.find(c.row.record.card);
        Tally& t = holder != employeeOfCard.end() ? byEmployee[holder->second]
                                                  : unheldCards[c.row.record.card];
        Count(t, c, keys, doubleTap);
    }
    std::vector<PersonToday> all;
    for (auto& [employee, t] : byEmployee) all.push_back(std::move(t.person));
    std::sort(all.begin(), all.end(), [](const PersonToday& a, const PersonToday& b) {
        return std::tie(a.department, a.name, a.employee) <
               std::tie(b.department, b.name, b.employee);
    });
    // Unheld cards keep an empty employee and follow the sorted people, in card order from the
    // map.
    for (auto& [card, t] : unheldCards) {
        t.person.card = card;
        all.push_back(std::move(t.person));
    }
    return all;
}

}  // namespace kelo::web
