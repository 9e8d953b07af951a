// Summary maps: median and spread per lead, which leads count, and the scales.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>
#include <limits>

#include "maps/summary.hpp"

namespace atmap::maps {
namespace {

analysis::BeatRecord beat(int n, double lead1, std::optional<int> lead2) {
    analysis::BeatRecord b;
    b.recording = "rec";
    b.beat = n;
    b.time_ms = 1000.0 * n;
    b.corr = 0.9921875;
    b.at[0] = static_cast<int>(lead1);
    b.atf[0] = lead1;
    b.at[1] = lead2;
    return b;
}

TEST(Summary, Quantiles) {
    EXPECT_EQ(quantile({4.0}, 0.5), 4.0);
    EXPECT_EQ(quantile({1.0, 2.0, 3.0, 4.0}, 0.5), 2.5);
    EXPECT_EQ(quantile({1.0, 2.0, 3.0, 4.0}, 0.25), 1.75);
    EXPECT_EQ(quantile({1.0, 2.0, 3.0, 4.0}, 0.75), 3.25);
    EXPECT_EQ(quantile({0.0, 10.0}, 1.0), 10.0);
}

TEST(Summary, MedianAndSpreadPerLead) {
    std::vector<analysis::BeatRecord> beats = {beat(1, -10.5, 4), beat(2, -9.5, std::nullopt), beat(3, -12.0, std::nullopt),
                                    beat(4, -8.0, 6)};
    beats[2].flags[0] = analysis::LeadFlag::Edge;  // beat 3's lead 1 does not count
    const MapData median = median_map("rec", beats);
    EXPECT_EQ(median.value[0], -9.5);   // of -10.5, -9.5, -8.0
    EXPECT_EQ(median.value[1], 5.0);    // two of four beats: just enough
    EXPECT_FALSE(median.value[2]);      // no time anywhere
    EXPECT_EQ(median.title, "rec - median activation time of 4 beats");
    const MapData spread = iqr_map("rec", beats);
    EXPECT_EQ(spread.value[0], 1.25);   // 0.75 and 0.25 quantiles -8.75, -10.0
    EXPECT_EQ(spread.value[1], 1.0);

    beats.push_back(beat(5, -9.0, std::nullopt));  // lead 2 now in two of five beats
    EXPECT_FALSE(median_map("rec", beats).value[1]);

    const MapData one = beat_map(beats[0]);
    EXPECT_EQ(one.title, "rec - beat 1 at 1000 ms, r = 0.9922");
    EXPECT_EQ(one.value[0], -10.5);  // the fractional time
}

// Each measure's maps take their own values and name it in their titles; an
// ARI needs an unflagged activation time, a recovery time does not.
// The median map's value of a lead is the middle of its sorted values, as
// quantile gives it, for odd and even counts, ties and leads missing from
// some beats (or too many), whatever order the beats come in.
TEST(Summary, MedianAsTheSortedValuesMiddle) {
    std::mt19937 random(7);
    for (size_t n = 1; n <= 41; ++n) {
        std::vector<analysis::BeatRecord> beats(n);
        for (size_t b = 0; b < n; ++b)
            for (int j = 0; j < LEADS; ++j) {
                if (random() % 5 == 0 && j % 3 == 0) continue;  // missing here
                // Few distinct values on some leads (ties), hundredths on others.
                const int spread = j % 4 == 0 ? 3 : 20000;
                beats[b].atf[static_cast<size_t>(j)] = (static_cast<int>(random() % spread) - spread / 2) / 100.0;
            }
        const MapData m = median_map("r", beats);
        for (int j = 0; j < LEADS; ++j) {
            std::vector<double> v;
            for (const auto& b : beats)
                if (const auto t = b.map_time(j + 1)) v.push_back(*t);
            SCOPED_TRACE(testing::Message() << n << " beats, lead " << j + 1);
            if (v.empty() || 2 * v.size() < n) {
                EXPECT_FALSE(m.value[static_cast<size_t>(j)]);
                continue;
            }
            std::sort(v.begin(), v.end());
            ASSERT_TRUE(m.value[static_cast<size_t>(j)]);
            EXPECT_EQ(*m.value[static_cast<size_t>(j)], quantile(v, 0.5));
        }
    }
}

TEST(Summary, MapsOfEachMeasure) {
    std::vector<analysis::BeatRecord> beats = {beat(1, -10.5, 4), beat(2, -9.5, 4)};
    for (analysis::BeatRecord& b : beats) {
        b.rt[0] = 230.25 + b.beat;
        b.ari[0] = *b.rt[0] - *b.atf[0];
        b.rt[1] = 250.0;
        b.ari[1] = 246.0;
    }
    beats[1].flags[1] = analysis::LeadFlag::Edge;
    const struct {
        const char* typed;
        std::optional<double> median1, median2, beat2_lead2;
        const char* median_title;
        const char* beat_title;
        const char* scale_label;
    } cases[] = {
        {"at", -10.0, 4.0, std::nullopt, "rec - median activation time of 2 beats", "rec - beat 1 at 1000 ms, r = 0.9922",
         "activation time (ms, 0 = beat time)"},
        {"rt", 231.75, 250.0, 250.0, "rec - median recovery time of 2 beats",
         "rec - recovery time of beat 1 at 1000 ms, r = 0.9922", "recovery time (ms, 0 = beat time)"},
        {"ari", 241.75, 246.0, std::nullopt, "rec - median activation-recovery interval of 2 beats",
         "rec - activation-recovery interval of beat 1 at 1000 ms, r = 0.9922", "activation-recovery interval (ms)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Measure m = Measure::Activation;
        ASSERT_TRUE(parse_measure(c.typed, m));
        const MapData median = median_map("rec", beats, m);
        EXPECT_EQ(median.value[0], c.median1);
        EXPECT_EQ(median.value[1], c.median2);
        EXPECT_EQ(median.title, c.median_title);
        EXPECT_EQ(beat_map(beats[0], m).title, c.beat_title);
        EXPECT_EQ(beat_map(beats[1], m).value[1], c.beat2_lead2);
        EXPECT_EQ(measure_scale({median}, 5.0, m).label, c.scale_label);
        // From the QRS onset the times say so; an ARI, a duration, has no origin.
        const std::string from_onset = measure_scale({median}, 5.0, m, true).label;
        EXPECT_EQ(from_onset, m == Measure::Ari ? std::string(c.scale_label)
                                                : std::string(c.scale_label).replace(std::string(c.scale_label).find("beat time"), 9, "QRS onset"));
        EXPECT_NE(iqr_map("rec", beats, m).title.find(measure_noun(m)), std::string::npos);
    }
    Measure m = Measure::Recovery;
    EXPECT_FALSE(parse_measure("RT", m));
    EXPECT_EQ(m, Measure::Recovery);
}

TEST(Summary, Scales) {
    MapData a, b;
    a.value[0] = -27.3;
    b.value[5] = 18.0;
    const Scale s = scale_for({a, b}, 5.0, "ms");
    EXPECT_EQ(s.lo, -30.0);
    EXPECT_EQ(s.hi, 20.0);
    const Scale flat = scale_for({b}, 5.0, "ms");
    EXPECT_EQ(flat.lo, 15.0);
    EXPECT_EQ(flat.hi, 20.0);
    const Scale empty = scale_for({MapData{}}, 5.0, "ms");
    EXPECT_LT(empty.lo, empty.hi);

    const struct {
        double span;
        int lines;
        double step;
    } cases[] = {{1.0, 6, 0.2}, {3.0, 6, 0.5}, {7.0, 6, 2.0}, {60.0, 6, 10.0}, {0.0, 6, 1.0},
                   // no round step: a span too small for a power of ten, or no finite span
                   {std::numeric_limits<double>::denorm_min(), 1, 1.0}, {INFINITY, 6, 1.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(round_step(c.span, c.lines), c.step) << c.span;
}

}  // namespace
}  // namespace atmap::maps
