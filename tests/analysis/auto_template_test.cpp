// The automatic template: on a recording whose first seconds hold ectopic
// beats among the selectable candidates, the most typical beat is a normal one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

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

        const std::vector<int32_t> choices = TEMPLATE_CHOICES(st->beats);
        // The fixture must offer an ectopic beat to choose, or the test proves nothing.
        ASSERT_TRUE(std::any_of(choices.begin(), choices.end(),
                                [&](int32_t t) { return rec.ectopic[nearest_beat(rec, t)]; }));
        for (const int32_t t : choices) {
            EXPECT_GE(t, beats::EARLIEST_SELECTION);
            EXPECT_LE(t, beats::LATEST_SELECTION);
        }

        beats::DETECT_ALL(st->recording, st->CONDITIONS, st->beats);
        const int32_t t = AUTO_TEMPLATE(choices, st->recording, st->CONDITIONS.DISPLAY_LEADS(1), st->beats);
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
    EXPECT_TRUE(TEMPLATE_CHOICES(st->beats).empty());
    beats::DETECT_ALL(st->recording, st->CONDITIONS, st->beats);
    EXPECT_EQ(AUTO_TEMPLATE({}, st->recording, st->CONDITIONS.DISPLAY_LEADS(1), st->beats), 0);
}

}  // namespace
}  // namespace atmap::analysis
