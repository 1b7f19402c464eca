// The merge that puts a period's downloads into the readers' order, fed as
// a store feeds it: downloads by id, each saying how early its clockings and
// those of every later download may be. Sites of several shapes, drawn from
// a fixed seed: terminals collected together over the same minutes, a
// terminal left uncollected for hours, a clock set back inside a download,
// a clock running days ahead, timestamps in another form that compare as
// text. Whatever the shape, the
// clockings come out as a sort of all of them would give, and every one
// earlier than a download's bound is out before that download is read.

#include "store/TimeOrderMerge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace kelo::store::test {
namespace {

struct Fed {
    int64_t download;
    int terminalOrder;
    std::vector<std::string> timestamps;  // by position
};

std::string Stamp(int minutes) {
    char text[40];
    std::snprintf(text, sizeof text, "2027-03-%02dT%02d:%02d:00", 1 + minutes / 1440 % 28,
                  minutes / 60 % 24, minutes % 60);
    return text;
}

struct Shape {
    const char* name;
    int terminals;
    int rounds;
    int lateEvery;       // a terminal collected only every this many rounds (0: none)
    int setBackEvery;    // one download in this many has its clock set back (0: none)
    int otherFormEvery;  // one clocking in this many stamped in another form (0: none)
    int aheadMinutes;    // the first terminal's clock runs this far ahead
};

// Downloads as a site gives them: each round every terminal's clockings of
// the round's minutes, a late terminal's since its last collection.
std::vector<Fed> SiteOf(const Shape& shape, std::mt19937& random) {
    std::vector<Fed> site;
    int64_t id = 0;
    for (int round = 0; round < shape.rounds; ++round)
        for (int t = 0; t < shape.terminals; ++t) {
            const bool late = shape.lateEvery > 0 && t == shape.terminals - 1;
            if (late && (round + 1) % shape.lateEvery != 0) continue;
            const int from = (late ? round + 1 - shape.lateEvery : round) * 15;
            Fed d{++id, t, {}};
            const int ahead = t == 0 ? shape.aheadMinutes : 0;
            for (int minute = from; minute < round * 15 + 15; ++minute)
                if (random() % 3 == 0) d.timestamps.push_back(Stamp(minute + ahead));
            if (shape.setBackEvery > 0 && random() % shape.setBackEvery == 0)
                for (int i = 0; i < 3; ++i) d.timestamps.push_back(Stamp(from + i));
            if (shape.otherFormEvery > 0)
                for (std::string& s : d.timestamps)
                    if (random() % shape.otherFormEvery == 0)
                        s = s.substr(0, 10) + " " + s.substr(11, 5);
            site.push_back(std::move(d));
        }
    return site;
}

using Key = std::tuple<std::string, int, int64_t, int>;  // the readers' order

TEST(TimeOrderMerge, HandsOverInTheReadersOrderAsSoonAsNothingCanPrecede) {
    const Shape shapes[] = {
        {"terminals collected together", 8, 40, 0, 0, 0, 0},
        {"one terminal collected every tenth round", 8, 40, 10, 0, 0, 0},
        {"clocks set back", 6, 30, 0, 4, 0, 0},
        {"a clock four days ahead", 6, 300, 0, 0, 0, 4 * 1440},
        {"timestamps in another form", 5, 30, 7, 5, 9, 0},
        {"one terminal", 1, 30, 0, 3, 0, 0},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::mt19937 random(20271);
        const std::vector<Fed> site = SiteOf(shape, random);

        // Each download's earliest timestamp, then the least of it and
        // those after it: what the store's list says.
        std::vector<std::string> fromHere(site.size());
        for (size_t i = site.size(); i-- > 0;) {
            const auto& t = site[i].timestamps;
            std::string earliest =
                t.empty() ? std::string("9") : *std::min_element(t.begin(), t.end());
            if (i + 1 < site.size()) earliest = std::min(earliest, fromHere[i + 1]);
            fromHere[i] = earliest;
        }

        std::vector<Key> out, read;
        const StoreBackend::ClockingSink each = [&](const StoredClocking& c) {
            out.emplace_back(c.row.timestamp, c.terminalNumber, c.download, c.row.position);
        };
        TimeOrderMerge merge(each);
        for (size_t i = 0; i < site.size(); ++i) {
            merge.DownloadBegins(fromHere[i]);
            size_t due = 0;
            for (const Key& k : read) due += std::get<0>(k) < fromHere[i];
            ASSERT_EQ(out.size(), due) << "before download " << site[i].download;
            int position = 0;
            for (const std::string& timestamp : site[i].timestamps) {
                StoredClocking& c = merge.Next();
                c.download = site[i].download;
                c.terminalNumber = site[i].terminalOrder;
                c.row.position = ++position;
                c.row.timestamp = timestamp;
                merge.Hold(site[i].terminalOrder, TimeOrderMerge::TimestampNumber(timestamp));
                read.emplace_back(timestamp, site[i].terminalOrder, site[i].download, position);
            }
        }
        merge.Finish();
        std::sort(read.begin(), read.end());
        EXPECT_EQ(out, read);
    }
}

}  // namespace
}  // namespace kelo::store::test
