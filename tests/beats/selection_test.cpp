// Choosing the template beat by time, without a window: the nearest
// candidate, the range check and the template taken from the choice.
#include <gtest/gtest.h>

#include <vector>

#include "beats/selection.hpp"

namespace atmap::beats {
namespace {

// Each case lays candidate times from entry 1 on and asks for the one nearest the click; in_range
// holds only for times above 200 and up to 3000, so 200 and 3001 fail while 201 and 3000 pass.
TEST(Selection, NearestCandidateAndRange) {
    struct Case {
        const char* what;
        std::vector<int16_t> sorted;
        int32_t click, previous;
        Selection expected;
    };
    const Case cases[] = {
        {"nearest", {2100, 1000}, 1999, 0, {2100, true}},
        {"tie: the earlier entry", {2100, 1898}, 1999, 0, {2100, true}},
        {"an empty entry is nearer", {2000}, 600, 1234, {0, false}},
        {"200 out of range", {900, 200}, 210, 0, {200, false}},
        {"201 in range", {900, 201}, 210, 0, {201, true}},
        {"3000 in range", {3000, 900}, 2990, 0, {3000, true}},
        {"3001 out of range", {3001, 900}, 2990, 0, {3001, false}},
        {"none within 4000: previous kept", {100}, 4666, 1234, {1234, true}},
        {"exactly 4000 away is not near", {100}, 4100, 2500, {2500, true}},
    };
    for (const auto& c : cases) {
        auto st = make_state();
        for (size_t i = 0; i < c.sorted.size(); ++i) st->beats.SORTED_CANDIDATES(static_cast<int>(i) + 1) = c.sorted[i];
        // Entries past those laid read as 0, so with {2000} and a click at 600 the 0 entry wins
        // (600 against 1400); when no entry is less than 4000 away, the previous time returns in
        // range, as with 4666 (4566 from 100) and 4100 (exactly 4000).
        const Selection s = SELECT_CANDIDATE(st->beats, c.click, c.previous);
        EXPECT_EQ(s.time, c.expected.time) << c.what;
        EXPECT_EQ(s.in_range, c.expected.in_range) << c.what;
    }
}

// Samples are row % 1000, so template entries 1, 26 and 51 hold rows 1475, 1500 and 1525, and
// entry 52 stays 0 because nothing past 51 is written.
TEST(Selection, TemplateIsTheChannelsFiftyOneSamplesCentredOnTheTime) {
    auto st = make_state();
    for (int row = 1; row <= 3000; ++row) st->recording.SAMPLES(30, row) = static_cast<int16_t>(row % 1000);
    TAKE_TEMPLATE(st->recording, 30, 1500, st->beats);
    EXPECT_EQ(st->beats.TEMPLATE_CHANNEL, 30);
    EXPECT_EQ(st->beats.TEMPLATE(1), 475);
    EXPECT_EQ(st->beats.TEMPLATE(26), 500);
    EXPECT_EQ(st->beats.TEMPLATE(51), 525);
    EXPECT_EQ(st->beats.TEMPLATE(52), 0);
}

}  // namespace
}  // namespace atmap::beats
