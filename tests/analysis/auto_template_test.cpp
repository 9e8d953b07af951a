// The automatic template: on a recording whose first seconds hold ectopic
// beats among the selectable candidates, the most typical beat is a normal one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>

#include "analysis/analyse.hpp"
#include "analysis/auto_template.hpp"
#include "beats/detect.hpp"
#include "beats/recognise.hpp"
#include "beats/selection.hpp"
#include "support/fixtures.hpp"

namespace atmap::analysis {
namespace {

// The generator's beat nearest to a candidate time.
size_t nearest_beat(const recording::SyntheticRecording& rec, int32_t t) {
    size_t best = 0;
    for (size_t i = 1; i < rec.beat_times.size(); ++i)
        if (std::abs(rec.beat_times[i] - t) < std::abs(rec.beat_times[best] - t)) best = i;
    return best;
}

TEST(AutoTemplate, PicksANormalBeatAmongEctopicOnes) {
    for (const int every : {3, 4}) {  // a third and a quarter of the beats ectopic
        SCOPED_TRACE(every);
        recording::SynthOptions o;
        o.ectopic_every = every;
        o.rate_bpm = 80;
        o.seed = 7;
        const recording::SyntheticRecording& rec = test::synthetic(o);
        auto st = test::state_with(rec.bytes);
        st->CONDITIONS = default_conditions();
        beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, st->recording, st->CONDITIONS, st->beats);
        beats::SORT_CANDIDATES(st->beats);

        const std::vector<int32_t> choices = template_choices(st->beats);
        // The fixture must offer an ectopic beat to choose, or the test proves nothing.
        ASSERT_TRUE(std::any_of(choices.begin(), choices.end(),
                                [&](int32_t t) { return rec.ectopic[nearest_beat(rec, t)]; }));
        for (const int32_t t : choices) {
            EXPECT_GE(t, beats::EARLIEST_SELECTION);
            EXPECT_LE(t, beats::LATEST_SELECTION);
        }

        beats::detect_all(st->recording, st->CONDITIONS, st->beats);
        const int32_t t = auto_template(choices, st->recording, st->CONDITIONS.DISPLAY_LEADS(1), st->beats);
        ASSERT_NE(std::find(choices.begin(), choices.end(), t), choices.end()) << t;
        const size_t b = nearest_beat(rec, t);
        EXPECT_LE(std::abs(rec.beat_times[b] - t), 20) << t;
        EXPECT_FALSE(rec.ectopic[b]) << "chose the ectopic beat at " << t;
    }
}

TEST(AutoTemplate, NoCandidateInRangeGivesZero) {
    auto st = test::state_with(std::vector<uint8_t>(RECORDING_BYTES, 0));
    st->CONDITIONS = default_conditions();
    beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, st->recording, st->CONDITIONS, st->beats);
    beats::SORT_CANDIDATES(st->beats);
    EXPECT_TRUE(template_choices(st->beats).empty());
    beats::detect_all(st->recording, st->CONDITIONS, st->beats);
    EXPECT_EQ(auto_template({}, st->recording, st->CONDITIONS.DISPLAY_LEADS(1), st->beats), 0);
}

TEST(AutoTemplate, ChoicesAreTheCandidatesInTheSelectableRangeAscending) {
    auto st = make_state();
    const int16_t sorted[] = {3001, 3000, 1500, 201, 200};  // latest first, as SORT_CANDIDATES leaves them
    for (int k = 1; k <= 5; ++k) st->beats.SORTED_CANDIDATES(k) = sorted[k - 1];
    EXPECT_EQ(template_choices(st->beats), (std::vector<int32_t>{201, 1500, 3000}));
}

// Beats whose every 51-sample window is a whole period of a sum of cosines of
// 2, 5 and 8 cycles per 51 samples with non-negative weights (a, b, c). Over a
// whole period the three are orthogonal with zero mean, so the correlation of
// two such beats at lag l is sum(a_k a'_k cos(w_k l)) / (|a| |a'|): largest at
// lag 0, where it is the cosine of the weight vectors. That lets a test set
// the correlations it needs by hand.
void put_beat(RecordingState& rec, int channel, int32_t t, double a, double b, double c) {
    constexpr double w = 2.0 * std::numbers::pi / TEMPLATE_LENGTH;
    for (int j = -35; j <= 35; ++j)  // the template window and the candidate's +-10 ms lags
        rec.SAMPLES(channel, t + j) = static_cast<int16_t>(
            std::lround(a * std::cos(2 * w * j) + b * std::cos(5 * w * j) + c * std::cos(8 * w * j)));
}

TEST(AutoTemplate, MedianOfAnEvenCountIsTheMeanOfTheMiddleTwoAndTheEarliestWinsATie) {
    constexpr int channel = 5;
    auto st = make_state();
    RecordingState& rec = st->recording;
    put_beat(rec, channel, 400, 1000, 0, 0);     // P = (1, 0, 0)
    put_beat(rec, channel, 900, 600, 800, 0);    // Q = (3, 4, 0) / 5: cos(P, Q) = 0.6
    put_beat(rec, channel, 1400, 800, 400, 0);   // halfway: (2, 1, 0) / sqrt 5, cos 2/sqrt 5 = 0.894 to both
    put_beat(rec, channel, 1900, 600, 300, 600); // (2, 1, 2) / 3: cos 2/3 to both, off their plane
    put_beat(rec, channel, 2400, 1000, 0, 0);    // a copy of P

    // The candidates are P and Q (latest first). P's window correlates 1 and
    // 0.6 with them: median 0.8, lower middle 0.6, upper middle 1.
    st->beats.SORTED_CANDIDATES(1) = 900;
    st->beats.SORTED_CANDIDATES(2) = 400;
    st->beats.CANDIDATE_COUNT = 2;
    struct Case {
        int32_t other;     // the choice beside P at 400
        int32_t expected;
        const char* why;
    };
    const Case cases[] = {
        {1400, 1400, "0.894 beats 0.8; by the upper middle (1) or without the latest candidate (1) P would win"},
        {1900, 400, "0.8 beats 2/3; by the lower middle (0.6) or without the earliest candidate (0.6) 1900 would win"},
        {2400, 400, "equal medians: the earlier choice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(auto_template({400, c.other}, rec, channel, st->beats), c.expected);
    }
}

// The automatic choice hands its searches of the chosen window to the
// matching; a template clicked at the same time is searched afresh. Both
// matchings must decide every candidate alike, bit for bit.
TEST(AutoTemplate, MatchingWithTheChoicesSearchesEqualsAFreshOne) {
    struct Case {
        const char* name;
        std::function<void(recording::SynthOptions&)> change;
    };
    const Case cases[] = {
        {"ectopic beats", [](auto& o) { o.ectopic_every = 4; }},
        {"broad complexes, much noise", [](auto& o) { o.r_width = 8; o.noise = 25; o.seed = 4; }},
        {"fast rate, wander", [](auto& o) { o.rate_bpm = 140; o.wander = 150; o.seed = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording::SynthOptions o;
        c.change(o);
        auto st = test::state_with(test::synthetic(o).bytes);
        const Analysis automatic = analyse(st->recording, Settings{});
        ASSERT_NE(automatic.template_time, 0);
        Settings clicked;
        clicked.template_clicks = {automatic.template_time};
        const Analysis fresh = analyse(st->recording, clicked);
        EXPECT_EQ(fresh.template_time, automatic.template_time);
        ASSERT_EQ(fresh.outcomes.size(), automatic.outcomes.size());
        ASSERT_GT(fresh.outcomes.size(), 20u);
        for (size_t k = 0; k < fresh.outcomes.size(); ++k) {
            const beats::MatchOutcome &a = automatic.outcomes[k], &f = fresh.outcomes[k];
            EXPECT_EQ(std::memcmp(&a.correlation, &f.correlation, sizeof(float)), 0) << k;
            EXPECT_EQ(a.time_dif, f.time_dif) << k;
            EXPECT_EQ(a.time, f.time) << k;
        }
        EXPECT_EQ(fresh.beats.size(), automatic.beats.size());
    }
}

}  // namespace
}  // namespace atmap::analysis
