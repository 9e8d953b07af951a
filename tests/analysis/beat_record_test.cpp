// The beat table as beat records: times relative to the beat, and the
// flags of leads that never fall and of one whose fall is at either edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "activation/beat_table.hpp"
#include "analysis/beat_record.hpp"
#include "analysis/quality_table.hpp"
#include "common/numbers.hpp"
#include "recording/synthetic.hpp"
#include "support/fixtures.hpp"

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

// Two beats on leads with a fall (the activation) and, 240 ms later, a
// logistic T upstroke: lead 1 has one, lead 2 stays flat after its fall.
// Recovery is measured only when asked; ARI is rt - atf to the hundredth.
TEST(BeatRecords, RecoveryTimesAndIntervals) {
    auto st = make_state();
    auto& rec = st->recording;
    const int beats[] = {1000, 1900};
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        double lead1 = 0.0, lead2 = 0.0;
        for (const int b : beats) {
            const double since = row - b;
            const double fall = -1500.0 / (1.0 + std::exp(-since / 2.0)) * std::exp(-since * since / 400.0);
            lead1 += fall + 400.0 / (1.0 + std::exp(-(since - 240.0) / 10.0)) * std::exp(-std::max(since - 300, 0.0) / 40.0);
            lead2 += fall;
        }
        rec.SAMPLES(9, row) = static_cast<int16_t>(std::lround(lead1));
        rec.SAMPLES(10, row) = static_cast<int16_t>(std::lround(lead2));
    }
    st->activation.BEAT_COUNT = 2;
    for (int b = 1; b <= 2; ++b) {
        st->activation.BEAT_TIMES(b) = beats[b - 1];
        activation::MEASURE_ACTIVATION(beats[b - 1], b, rec, st->activation);
    }
    EXPECT_FALSE(beat_records(rec, st->activation)[0].rt[0]);
    const auto records = beat_records(rec, st->activation, "hand", activation::FRACTIONAL_HALF_WIDTH, true);
    for (const BeatRecord& b : records) {
        ASSERT_TRUE(b.rt[0] && b.atf[0]) << b.beat;
        EXPECT_NEAR(*b.rt[0], 240.0, 0.5) << b.beat;
        EXPECT_EQ(b.rt_flags[0], LeadFlag::None);
        EXPECT_EQ(*b.ari[0], *parse_decimal(fixed_text(*b.rt[0] - *b.atf[0], 2))) << b.beat;
        EXPECT_FALSE(b.rt[1]);
        EXPECT_FALSE(b.ari[1]);
        EXPECT_EQ(b.rt_flags[1], LeadFlag::NoRt);
        EXPECT_NE(format_flags(b.flags, b.rt_flags).find("2:no-rt"), std::string::npos);
    }
}

// Each beat's flags and times as each lead measured on its own (lead_flag
// and the fit from the lead's samples), both where the beat's differences
// fit 16 bits and where a lead spans too much for them.
TEST(BeatRecords, AsEachLeadMeasuredOnItsOwn) {
    struct Case {
        const char* name;
        double r_width, noise, amplitude;
        bool fractional_timing;
        bool jumps;  // lead 7 jumps by 12000 and back every 1000 rows: windows across a jump span beyond 16 bits
    };
    const Case cases[] = {
        {"sharp, fractional delays", 4.0, 3.0, 1.0, true, false},
        {"broad and noisy", 22.0, 30.0, 1.0, false, false},
        {"large complexes and jumps beyond 16 bits", 9.0, 10.0, 3.0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recording::SynthOptions o = test::clean_options();
        o.seed = 123;
        o.r_width = c.r_width;
        o.noise = c.noise;
        o.amplitude = c.amplitude;
        o.varied_leads = true;
        o.fractional_timing = c.fractional_timing;
        const auto& synth = test::synthetic(o);
        auto st = test::state_with(synth.bytes);
        if (c.jumps)
            for (int r = 1; r <= RECORDED_ROWS; ++r)
                if (r / 1000 % 2) st->recording.SAMPLES(7 + LEAD_CHANNEL_OFFSET, r) += 12000;
        auto& act = st->activation;
        for (const int32_t t : synth.beat_times)
            if (t >= MIN_BEAT_TIME && t <= SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE && act.BEAT_COUNT < BEAT_SLOTS) {
                act.BEAT_TIMES(++act.BEAT_COUNT) = t;
                activation::MEASURE_ACTIVATION(t, act.BEAT_COUNT, st->recording, act);
            }
        const auto beats = beat_records(st->recording, act);
        ASSERT_EQ(static_cast<int>(beats.size()), act.BEAT_COUNT);
        ASSERT_GT(act.BEAT_COUNT, 20);
        for (int b = 1; b <= act.BEAT_COUNT; ++b) {
            const int32_t t = act.BEAT_TIMES(b);
            for (int lead = 1; lead <= LEADS; ++lead) {
                const auto i = static_cast<size_t>(lead - 1);
                const int32_t p = act.AT_TABLE(b, lead);
                ASSERT_EQ(beats[b - 1].flags[i], lead_flag(st->recording, t, lead, p)) << b << " " << lead;
                if (p == 0) {
                    ASSERT_FALSE(beats[b - 1].at[i] || beats[b - 1].atf[i]) << b << " " << lead;
                    continue;
                }
                ASSERT_EQ(beats[b - 1].at[i], p - AT_BEFORE) << b << " " << lead;
                const double offset = activation::fractional_position(st->recording, t, lead, p) - p;
                const double atf = decimal_value(p - AT_BEFORE + offset, 2);
                ASSERT_TRUE(beats[b - 1].atf[i]);
                ASSERT_EQ(std::memcmp(&*beats[b - 1].atf[i], &atf, sizeof atf), 0)
                    << b << " " << lead << ": " << *beats[b - 1].atf[i] << " against " << atf;
            }
        }
    }
}

}  // namespace
}  // namespace atmap::analysis
