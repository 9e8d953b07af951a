// R-wave candidate detection on hand-made display leads. A one-sample spike
// of height V at row r gives SLOPE -2V^2 at r + 1 (its steepest fall) and
// nothing outside r - 2..r + 2, so candidate positions and depths are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "beats/detect.hpp"
#include "support/fixtures.hpp"

namespace atmap {
namespace {

// These are the display leads of test::default_conditions; spikes on any other channel are not
// searched.
constexpr int LEAD1 = 21, LEAD2 = 31, LEAD3 = 45;  // default display channels

void spike(RecordingState& rec, int channel, int row, int16_t height) { rec.SAMPLES(channel, row) = height; }

// Reads every slot and drops only the trailing zeros, since a zero marks an unused slot. A zero
// inside the list would be kept and fail the comparison.
std::vector<int16_t> candidates_of(const BeatsState& beats) {
    std::vector<int16_t> out;
    for (int k = 1; k <= CANDIDATE_SLOTS; ++k) out.push_back(beats.CANDIDATES(k));
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

struct DetectCase {
    const char* name;
    int n;
    float r_ratio;
    // A non-zero value checks what the search leaves in SEARCH_POSITION when nothing in the window
    // qualifies.
    int16_t stale_position;  // search position left by earlier searches
    std::function<void(RecordingState&)> build;
    std::vector<int16_t> expected;
    // This is the expected SLOPE_MINIMUM, compared exactly. NaN asks only that the minimum be
    // negative. -1.8e7 is -2 × 3000², the fall of a 3000-high spike.
    double slope_minimum;
};

// The rows run 200, 350, ... 31700, which gives 211 spikes. Their heights go 1000, 1010, ... 3100,
// so the deepest fall is -2 × 3100², the value the 199-falls case expects.
std::vector<int16_t> rising_spikes_every_150(RecordingState& rec) {
    // Heights grow with time, so each is found after the later ones; 150
    // samples apart, no clearing zone reaches a neighbour's fall.
    std::vector<int16_t> falls;
    int s = 0;
    for (int row = 200; row <= 31800; row += 150, ++s) {
        spike(rec, LEAD1, row, static_cast<int16_t>(1000 + 10 * s));
        falls.push_back(static_cast<int16_t>(row + 1));
    }
    return falls;
}

// The spikes are built on a throwaway state only to learn their fall positions. Heights rise with
// time, so the expected list is the MAX_CANDIDATES latest falls, latest first.
std::vector<int16_t> latest_first_199() {
    auto state = make_state();
    auto falls = rising_spikes_every_150(state->recording);
    std::vector<int16_t> expected(falls.rbegin(), falls.rbegin() + MAX_CANDIDATES);
    return expected;
}

TEST(DetectRWaves, CandidatesInOrderFound) {
    const DetectCase cases[] = {
        {"constant zero leads", 4000, 0.5f, 0, [](RecordingState&) {}, {}, 0.0},
        {"constant nonzero leads", 32000, 0.5f, 0,
         [](RecordingState& rec) {
             for (int row = 1; row <= 32000; ++row) {
                 spike(rec, LEAD1, row, 1234);
                 spike(rec, LEAD2, row, -20);
                 spike(rec, LEAD3, row, 7);
             }
         },
         {}, 0.0},
        {"equal falls: the earlier first, then the earliest zero of the window", 4000, 0.5f, 0,
         [](RecordingState& rec) {
             // Heights of 3000 and -3000 give the same -1.8e7 fall because the depth goes with V².
             // The earlier fall, 501, must come first, then 1501, then 100.
             spike(rec, LEAD3, 1500, 3000);
             spike(rec, LEAD1, 500, -3000);
         },
         {501, 1501, 100}, -1.8e7},
        {"four R waves: the four in order of depth and one that falls short", 4000, 0.5f, 0,
         [](RecordingState& rec) {
             // The depths order the first four as 1601 (3000), 3401 (2900), 701 (2800) and 2501
             // (2700). The 1000-high spike falls by only -2e6, short of half the deepest (-9e6),
             // yet 1101 still ends the list.
             spike(rec, LEAD1, 700, 2800);
             spike(rec, LEAD2, 1600, 3000);
             spike(rec, LEAD1, 2500, 2700);
             spike(rec, LEAD3, 3400, 2900);
             spike(rec, LEAD1, 1100, 1000);
         },
         {1601, 3401, 701, 2501, 1101}, -1.8e7},
        {"R_RATIO 1: nothing", 4000, 1.0f, 0, [](RecordingState& rec) { spike(rec, LEAD1, 700, 3000); }, {}, -1.8e7},
        {"R_RATIO above 1: nothing", 32000, 1.5f, 0, [](RecordingState& rec) { spike(rec, LEAD1, 700, 3000); }, {},
         -1.8e7},
        {"R_RATIO 0: every fall, then the earliest zero", 4000, 0.0f, 0,
         [](RecordingState& rec) {
             spike(rec, LEAD1, 700, 3000);
             spike(rec, LEAD2, 1600, 100);
         },
         {701, 1601, 100}, -1.8e7},
        {"steepest fall before the window: one candidate that falls short", 4000, 0.5f, 0,
         [](RecordingState& rec) {
             // The 3000-high spike falls at row 21, inside the cleared start of the run. The
             // expected minimum is still -1.8e7, while the only candidate comes from the 1000-high
             // spike.
             spike(rec, LEAD1, 20, 3000);
             spike(rec, LEAD1, 2000, 1000);
         },
         {2001}, -1.8e7},
        {"steepest fall after the window", 32000, 0.5f, 0,
         [](RecordingState& rec) {
             // This mirrors the case above: the 3000-high fall at 31951 lies in the cleared end of
             // the 32000-sample run.
             spike(rec, LEAD2, 31950, 3000);
             spike(rec, LEAD1, 2000, 1000);
         },
         {2001}, -1.8e7},
        {"nothing below 9999 in the window: the stale position", 4000, 0.5f, 1234,
         [](RecordingState& rec) {
             // Rows 1..20 hold 3000 and the rest climb steadily, so the only fall lies in the
             // cleared start. The candidate list then holds just the stale SEARCH_POSITION.
             for (int row = 1; row <= 4000; ++row) spike(rec, LEAD1, row, static_cast<int16_t>(row <= 20 ? 3000 : 8 * row));
         },
         {1234}, std::nan("")},
        {"199 falls at most", 32000, 0.0f, 0, [](RecordingState& rec) { rising_spikes_every_150(rec); },
         latest_first_199(), -2.0 * 3100.0 * 3100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make_state();
        c.build(state->recording);
        Conditions conditions = test::default_conditions();
        conditions.R_RATIO = c.r_ratio;
        state->beats.SEARCH_POSITION = c.stale_position;
        beats::DETECT_R_WAVES(c.n, state->recording, conditions, state->beats);
        EXPECT_EQ(candidates_of(state->beats), c.expected);
        // The last slot stays zero in every case, even when the search fills all it may.
        EXPECT_EQ(state->beats.CANDIDATES(CANDIDATE_SLOTS), 0);
        if (std::isnan(c.slope_minimum)) {
            EXPECT_LT(state->beats.SLOPE_MINIMUM, 0.0f);
        } else {
            EXPECT_EQ(state->beats.SLOPE_MINIMUM, static_cast<float>(c.slope_minimum));
        }
    }
}

// For both run lengths, the slope is zero over the first 300 rows and the last 201 rows of the
// run. Just past each zone it keeps its computed value, and anything beyond the run is left alone.
TEST(DetectRWaves, ClearingZonesAreCutToTheRun) {
    for (int n : {FIRST_RUN_LENGTH, WHOLE_RUN_LENGTH}) {
        SCOPED_TRACE(n);
        auto state = make_state();
        auto& rec = state->recording;
        // A rippled background whose falls are shallow, with its deepest
        // fall (a wide bump) in the middle, far from both zones.
        for (int row = 1; row <= n; ++row) {
            // The sine ripple of height 200 only makes shallow falls. The 1500-high Gaussian bump,
            // 30 rows wide at n/2, gives the third candidate, far from both zones.
            spike(rec, LEAD2, row, static_cast<int16_t>(std::lround(200.0 * std::sin(row * 0.13))));
            spike(rec, LEAD3, row, static_cast<int16_t>(std::lround(1500.0 * std::exp(-std::pow((row - n / 2) / 30.0, 2)))));
        }
        spike(rec, LEAD1, 99, 5000);     // candidate at 100
        spike(rec, LEAD1, n - 101, 5000);  // candidate at n - 100
        auto& beats = state->beats;
        // This sentinel is set past the end of the shorter run; it must survive the call
        // unchanged.
        if (n < WHOLE_RUN_LENGTH) beats.SLOPE(n + 1) = 123.0f;  // beyond the run: untouched
        beats::DETECT_R_WAVES(n, rec, test::default_conditions(), beats);

        // The two spikes are equally deep up to the background: either comes first.
        ASSERT_EQ(std::min(beats.CANDIDATES(1), beats.CANDIDATES(2)), 100);
        ASSERT_EQ(std::max(beats.CANDIDATES(1), beats.CANDIDATES(2)), n - 100);
        ASSERT_GT(beats.CANDIDATES(3), n / 2 - 100);
        ASSERT_LT(beats.CANDIDATES(3), n / 2 + 100);
        ASSERT_EQ(beats.CANDIDATES(4), 0);
        const auto& m = beats.MAGNITUDE;
        auto uncleared = [&](int i) {
            // This recomputes the slope from MAGNITUDE with the same five-point difference in
            // double, rounded to float, so the comparison below can be exact.
            return static_cast<float>(static_cast<double>(m(i + 2)) + 2.0 * m(i + 1) - 2.0 * m(i - 1) - m(i - 2));
        };
        for (int i = 1; i <= 300; ++i) ASSERT_EQ(beats.SLOPE(i), 0.0f) << i;
        for (int i = n - 200; i <= n; ++i) ASSERT_EQ(beats.SLOPE(i), 0.0f) << i;
        for (int i : {301, n - 201}) {
            // A zero here would let an uncleared slope pass as cleared, so the check first proves
            // it can fail.
            ASSERT_NE(uncleared(i), 0.0f) << "the check must be able to fail at " << i;
            EXPECT_EQ(beats.SLOPE(i), uncleared(i)) << i;
        }
        if (n < WHOLE_RUN_LENGTH) {
            EXPECT_EQ(beats.SLOPE(n + 1), 123.0f);
        }
    }
}

// Judged from the cases, the amplitude is the largest absolute sample of display lead 1 over rows
// 100..1000, both ends included. NO_DATA holds exactly when it is zero.
TEST(DetectRWaves, DisplayAmplitudeAndNoDataTest) {
    struct Case {
        const char* name;
        std::function<void(RecordingState&)> build;
        float amplitude;
    };
    const Case cases[] = {
        {"lead 1 zero on 100..1000 while the rest carries signal",
         [](RecordingState& rec) {
             // The spikes at 99 and 1001 sit just outside the range, and lead 3's constant signal
             // does not count, so the amplitude is 0.
             spike(rec, LEAD1, 99, 500);
             spike(rec, LEAD1, 1001, -700);
             spike(rec, LEAD2, 2000, 3000);
             for (int row = 1; row <= 4000; ++row) spike(rec, LEAD3, row, 300);
         },
         0.0f},
        {"a negative peak counts by its size",
         [](RecordingState& rec) {
             spike(rec, LEAD1, 500, -900);
             spike(rec, LEAD1, 600, 800);
         },
         900.0f},
        {"both ends of the range count",
         [](RecordingState& rec) {
             spike(rec, LEAD1, 100, 5);
             spike(rec, LEAD1, 1000, -6);
         },
         6.0f},
        {"only display lead 1 counts", [](RecordingState& rec) { spike(rec, LEAD2, 500, 900); spike(rec, LEAD1, 500, 1); },
         1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make_state();
        c.build(state->recording);
        beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, state->recording, test::default_conditions(), state->beats);
        beats::COMPUTE_DISPLAY_AMPLITUDE(state->beats);
        EXPECT_EQ(state->beats.DISPLAY_AMPLITUDE, c.amplitude);
        EXPECT_EQ(beats::NO_DATA(state->beats), c.amplitude == 0.0f);
    }
}

// A clear R wave on lead 2 still yields a candidate, but lead 1 is flat, so NO_DATA holds anyway.
TEST(DetectRWaves, NoDataAlthoughCandidatesWereFound) {
    auto state = make_state();
    spike(state->recording, LEAD2, 2000, 3000);
    beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, state->recording, test::default_conditions(), state->beats);
    beats::COMPUTE_DISPLAY_AMPLITUDE(state->beats);
    EXPECT_EQ(state->beats.CANDIDATES(1), 2001);
    EXPECT_TRUE(beats::NO_DATA(state->beats));
}

// The sort runs latest first and keeps duplicates. It zeroes every slot past the found ones,
// including the stale 999 in slot 7, and leaves CANDIDATES in their found order.
TEST(SortCandidates, LatestFirstDuplicatesKeptZerosLast) {
    auto state = make_state();
    auto& beats = state->beats;
    const int16_t found[] = {500, 3000, 500, 1200, 100};
    for (int k = 1; k <= 5; ++k) beats.CANDIDATES(k) = found[k - 1];
    beats.SORTED_CANDIDATES(7) = 999;  // left from an earlier sort
    beats::SORT_CANDIDATES(beats);
    const int16_t sorted[] = {3000, 1200, 500, 500, 100};
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(beats.SORTED_CANDIDATES(k), sorted[k - 1]) << k;
    for (int k = 6; k <= CANDIDATE_SLOTS; ++k) EXPECT_EQ(beats.SORTED_CANDIDATES(k), 0) << k;
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(beats.CANDIDATES(k), found[k - 1]) << "unchanged";
}

}  // namespace
}  // namespace atmap
