// The automatic template: on a recording whose first seconds hold ectopic
// beats among the selectable candidates, the most typical beat is a normal one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "batch/auto_template.hpp"
#include "beats/detect.hpp"
#include "beats/selection.hpp"
#include "support/fixtures.hpp"

namespace atmap::batch {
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

        // The fixture must offer an ectopic beat to choose, or the test proves nothing.
        bool ectopic_offered = false;
        for (int k = 1; k <= CANDIDATE_SLOTS && st->beats.SORTED_CANDIDATES(k) != 0; ++k) {
            const int32_t t = st->beats.SORTED_CANDIDATES(k);
            if (t >= beats::EARLIEST_SELECTION && t <= beats::LATEST_SELECTION)
                ectopic_offered = ectopic_offered || rec.ectopic[nearest_beat(rec, t)];
        }
        ASSERT_TRUE(ectopic_offered);

        const auto before = std::make_unique<BeatsState>(st->beats);
        const int32_t t = AUTO_TEMPLATE(st->recording, st->CONDITIONS, st->beats);
        ASSERT_GE(t, beats::EARLIEST_SELECTION);
        ASSERT_LE(t, beats::LATEST_SELECTION);
        const size_t b = nearest_beat(rec, t);
        EXPECT_LE(std::abs(rec.beat_times[b] - t), 20) << t;
        EXPECT_FALSE(rec.ectopic[b]) << "chose the ectopic beat at " << t;
        EXPECT_EQ(std::memcmp(before.get(), &st->beats, sizeof(BeatsState)), 0) << "the first run's state changed";
    }
}

TEST(AutoTemplate, NoCandidateInRangeGivesZero) {
    auto st = test::state_with(std::vector<uint8_t>(RECORDING_BYTES, 0));
    st->CONDITIONS = default_conditions();
    beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, st->recording, st->CONDITIONS, st->beats);
    beats::SORT_CANDIDATES(st->beats);
    EXPECT_EQ(AUTO_TEMPLATE(st->recording, st->CONDITIONS, st->beats), 0);
}

}  // namespace
}  // namespace atmap::batch
