// The beat table as beat records: times relative to the beat, and the
// flags of leads that never fall and of one whose fall is at either edge.
#include <gtest/gtest.h>

#include <cmath>

#include "activation/beat_table.hpp"
#include "analysis/beat_record.hpp"
#include "analysis/quality_table.hpp"

namespace atmap::analysis {
namespace {

TEST(BeatRecords, TimesAndFlags) {
    auto st = make_state();
    auto& rec = st->recording;
    const int t = 1000;  // window rows 901..1100, position i at row 900 + i
    for (int i = -2; i <= 203; ++i) {
        const int row = 900 + i;
        rec.SAMPLES(9, row) = 500;                                          // lead 1: constant
        rec.SAMPLES(10, row) = static_cast<int16_t>(i < 120 ? 800 : -800);  // lead 2: a fall into 120
        rec.SAMPLES(11, row) = static_cast<int16_t>(-10 * i);               // lead 3: falling evenly
        rec.SAMPLES(12, row) = static_cast<int16_t>(10 * i);                // lead 4: rising evenly
        rec.SAMPLES(14, row) = static_cast<int16_t>(i < 199 ? 10 * i : -2000);  // lead 6: a fall past the end
    }
    st->activation.BEAT_COUNT = 1;
    st->activation.BEAT_TIMES(1) = t;
    activation::MEASURE_ACTIVATION(t, 1, rec, st->activation);
    st->activation.AT_TABLE(1, 5) = 0;  // as if no difference of lead 5 were below 9999

    const auto beats = beat_records(rec, st->activation, "hand");
    ASSERT_EQ(beats.size(), 1u);
    const BeatRecord& b = beats[0];
    EXPECT_EQ(b.recording, "hand");
    EXPECT_EQ(b.time_ms, 1000.0);
    EXPECT_TRUE(std::isnan(b.corr));
    EXPECT_EQ(b.at[0], 3 - 100);
    EXPECT_EQ(b.flags[0], LeadFlag::Flat);
    EXPECT_EQ(b.at[1], 119 - 100);  // the earlier of the equal steepest differences, 119 and 120
    EXPECT_EQ(b.flags[1], LeadFlag::None);
    ASSERT_TRUE(b.atf[1]);
    EXPECT_NEAR(*b.atf[1], 19.5, 0.2);  // between them
    EXPECT_EQ(b.flags[2], LeadFlag::Edge);
    EXPECT_EQ(b.flags[3], LeadFlag::Flat);
    EXPECT_EQ(b.at[5], 198 - 100);  // the steepest searched difference is the last one
    EXPECT_EQ(b.flags[5], LeadFlag::Edge);
    EXPECT_FALSE(b.at[4]);
    EXPECT_FALSE(b.atf[4]);
    EXPECT_EQ(format_flags(b.flags).substr(0, 21), "1:flat;3:edge;4:flat;");
}

}  // namespace
}  // namespace atmap::analysis
