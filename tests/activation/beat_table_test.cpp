// Activation times and the beat table: hand-made leads with known steepest
// falls, the window at both ends of the record, and the walk over the
// sorted candidates with its per-beat hook.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "activation/beat_table.hpp"
#include "recording/synthetic.hpp"
#include "support/fixtures.hpp"

namespace atmap {
namespace {

int channel_of(int lead) { return lead + LEAD_CHANNEL_OFFSET; }

// A drop of `size` between rows `row` and `row + 1`, held to the end of the
// record. Its differences tie at the positions of `row` and `row + 1`, so
// the activation time is the position of `row`: row - t + 100.
void step_down(RecordingState& rec, int lead, int row, int size) {
    for (int r = row + 1; r <= RECORDED_ROWS; ++r)
        rec.SAMPLES(channel_of(lead), r) = static_cast<int16_t>(rec.SAMPLES(channel_of(lead), r) - size);
}

TEST(MeasureActivation, KnownFalls) {
    struct Case {
        const char* name;
        int32_t t;
        std::function<void(RecordingState&)> build;
        std::vector<std::pair<int, int32_t>> expected;  // lead, activation time
    };
    const Case cases[] = {
        {"flat leads: the first position", 5000,
         [](RecordingState& rec) {
             for (int r = 1; r <= RECORDED_ROWS; ++r) rec.SAMPLES(channel_of(5), r) = 777;
         },
         {{1, 3}, {5, 3}, {64, 3}}},
        {"equal falls, next to each other and far apart: the earliest", 5000,
         [](RecordingState& rec) {
             step_down(rec, 7, 4949, 1000);  // positions 49 and 50 tie
             step_down(rec, 7, 5049, 1000);  // and so do 149 and 150
         },
         {{7, 49}}},
        {"the steepest of several falls", 5000,
         [](RecordingState& rec) {
             step_down(rec, 2, 4929, 800);
             step_down(rec, 2, 5019, 1200);
             step_down(rec, 2, 5059, 1100);
         },
         {{2, 119}}},
        {"a beat at row 100 reads rows 1 to 200", 100,
         [](RecordingState& rec) {
             step_down(rec, 1, 3, 1000);    // first position
             step_down(rec, 2, 198, 1000);  // last position
             step_down(rec, 3, 150, 1000);
         },
         {{1, 3}, {2, 198}, {3, 150}}},
        {"a beat at row 31910 reads the zero rows after the record", 31910,
         [](RecordingState& rec) {
             for (int r = 1; r <= RECORDED_ROWS; ++r) rec.SAMPLES(channel_of(9), r) = 500;
         },
         {{9, 190}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make_state();
        c.build(state->recording);
        activation::MEASURE_ACTIVATION(c.t, 3, state->recording, state->activation);
        for (const auto& [lead, at] : c.expected) EXPECT_EQ(state->activation.AT_TABLE(3, lead), at) << "lead " << lead;
        for (int j = 1; j <= LEADS; ++j) EXPECT_EQ(state->activation.AT_TABLE(2, j), 0) << "other rows untouched";
    }
}

TEST(MeasureActivation, EveryLeadIsMeasuredOnItsOwnChannel) {
    auto state = make_state();
    const int t = 12345;
    for (int lead = 1; lead <= LEADS; ++lead) step_down(state->recording, lead, t - 100 + 10 + 2 * lead, 300 + lead);
    // Channels 1..8 are no lead: a fall there must not show up anywhere.
    for (int ch = 1; ch <= LEAD_CHANNEL_OFFSET; ++ch)
        for (int r = t - 50; r <= RECORDED_ROWS; ++r) state->recording.SAMPLES(ch, r) = -30000;
    activation::MEASURE_ACTIVATION(t, 1, state->recording, state->activation);
    for (int lead = 1; lead <= LEADS; ++lead) EXPECT_EQ(state->activation.AT_TABLE(1, lead), 10 + 2 * lead) << lead;
}

// The lead-by-lead scan in 32 bits that the table's times are.
int32_t scanned_position(const RecordingState& rec, int32_t t, int lead, int32_t* least_out = nullptr) {
    const auto x = [&](int row) { return int32_t{rec.SAMPLES(channel_of(lead), row)}; };
    int32_t least = 9999, at = 0;
    for (int i = activation::FIRST_POSITION; i <= activation::LAST_POSITION; ++i) {
        const int row = t - AT_BEFORE + i;
        const int32_t d = 2 * x(row + 1) + x(row + 2) - 2 * x(row - 1) - x(row - 2);
        if (d < least) {
            least = d;
            at = i;
        }
    }
    if (least_out) *least_out = least;
    return at;
}

// Leads whose samples over a window span up to the width where 16-bit
// differences still hold (10922) and beyond it, on synthetic recordings of
// varied widths, noise, wander and artefacts and on hand-made extremes: the
// times are the plain scan's, and the beat's differences (where given) are
// the plain ones.
TEST(MeasureActivation, AsALeadByLeadScanWhateverTheSpan) {
    struct Case {
        const char* name;
        std::function<void(recording::SynthOptions&)> options;
        std::function<void(RecordingState&)> build;  // after the synthesis
        bool all_kept;                               // every beat's differences fit 16 bits
    };
    // Lead 9 swings between lo and hi every other sample around row 5000:
    // differences of three times the span, both signs.
    const auto swing = [](int lo, int hi) {
        return [lo, hi](RecordingState& rec) {
            for (int r = 4890; r <= 5110; ++r) rec.SAMPLES(channel_of(9), r) = static_cast<int16_t>(r % 2 ? hi : lo);
        };
    };
    const auto none = [](recording::SynthOptions&) {};
    const auto nothing = [](RecordingState&) {};
    const Case cases[] = {
        {"sharp, clean", none, nothing, true},
        {"broad, noisy, wandering, varied leads",
         [](recording::SynthOptions& o) {
             o.r_width = 20.0;
             o.noise = 25.0;
             o.wander = 200.0;
             o.varied_leads = true;
             o.fractional_timing = true;
         },
         nothing, true},
        {"large complexes beyond 16 bits", [](recording::SynthOptions& o) { o.amplitude = 5.0; }, nothing, false},
        {"a spike on every channel", [](recording::SynthOptions& o) { o.artefact_time = 5000; }, nothing, true},
        {"a span of 10922: differences of +-32766 in 16 bits", none, swing(-5461, 5461), true},
        {"a span of 10923: 32 bits", none, swing(-5461, 5462), false},
        {"a lead stuck at the top, another at the bottom", none,
         [](RecordingState& rec) {
             for (int r = 1; r <= RECORDED_ROWS; ++r) {
                 rec.SAMPLES(channel_of(3), r) = 32767;
                 rec.SAMPLES(channel_of(4), r) = -32768;
             }
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recording::SynthOptions o = test::clean_options();
        o.seed = 77;
        c.options(o);
        const auto& synth = test::synthetic(o);
        auto state = test::state_with(synth.bytes);
        c.build(state->recording);
        std::vector<int32_t> times(synth.beat_times.begin(), synth.beat_times.end());
        times.insert(times.end(), {MIN_BEAT_TIME, 5000, 5001, SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE});
        int kept = 0, measured = 0;
        activation::BeatDifferences differences;
        for (const int32_t t : times) {
            if (t < MIN_BEAT_TIME || t > SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE) continue;
            ++measured;
            activation::MEASURE_ACTIVATION(t, 1, state->recording, state->activation);
            const bool fits = activation::beat_differences(t, state->recording, differences);
            kept += fits;
            for (int lead = 1; lead <= LEADS; ++lead) {
                int32_t least = 0;
                ASSERT_EQ(state->activation.AT_TABLE(1, lead), scanned_position(state->recording, t, lead, &least))
                    << "beat " << t << " lead " << lead;
                if (!fits) continue;
                ASSERT_EQ(differences.least[lead - 1], least) << "beat " << t << " lead " << lead;
                for (int i = activation::FIRST_POSITION; i <= activation::LAST_POSITION; ++i) {
                    const auto x = [&](int k) { return int32_t{state->recording.SAMPLES(channel_of(lead), t - AT_BEFORE + i + k)}; };
                    ASSERT_EQ(differences.at[i - activation::FIRST_POSITION][lead - 1],
                              2 * x(1) + x(2) - 2 * x(-1) - x(-2))
                        << "beat " << t << " lead " << lead << " position " << i;
                }
            }
        }
        EXPECT_GT(measured, 20);
        if (c.all_kept) EXPECT_EQ(kept, measured);
        else EXPECT_LT(kept, measured);
    }
}

TEST(FillBeatTable, WalksEarliestFirstAndSkipsRowsBefore100) {
    auto state = make_state();
    auto& rec = state->recording;
    step_down(rec, 4, 1520, 1000);  // beat 1500: lead 4 at 120
    step_down(rec, 4, 2960, 1000);  // beat 3000: lead 4 at 60
    const int16_t sorted[] = {3000, 0, 95, 1500, 2000};
    for (int k = 1; k <= 5; ++k) state->beats.SORTED_CANDIDATES(k) = sorted[k - 1];

    std::vector<std::pair<int32_t, int32_t>> hooked;  // time, BEAT_COUNT at the call
    auto& table = state->activation;
    activation::FILL_BEAT_TABLE(4, state->beats, rec, table, [&](int32_t t) { hooked.emplace_back(t, table.BEAT_COUNT); });

    EXPECT_EQ(table.BEAT_COUNT, 2);
    EXPECT_EQ(table.BEAT_TIMES(1), 1500);
    EXPECT_EQ(table.BEAT_TIMES(2), 3000);
    EXPECT_EQ(table.BEAT_TIMES(3), 0);
    EXPECT_EQ(table.AT_TABLE(1, 4), 120);
    EXPECT_EQ(table.AT_TABLE(2, 4), 60);
    EXPECT_EQ(hooked, (std::vector<std::pair<int32_t, int32_t>>{{1500, 1}, {3000, 2}}));
    for (int j = 1; j <= LEADS; ++j) EXPECT_EQ(table.AT_TABLE(3, j), 0);

    // No hook: the same table.
    auto again = make_state();
    again->recording = rec;
    again->beats = state->beats;
    activation::FILL_BEAT_TABLE(4, again->beats, again->recording, again->activation, {});
    EXPECT_EQ(again->activation.BEAT_COUNT, 2);
    EXPECT_EQ(again->activation.AT_TABLE(2, 4), 60);
}

TEST(FillBeatTable, NothingAcceptedLeavesTheTableEmpty) {
    auto state = make_state();
    state->beats.SORTED_CANDIDATES(1) = 0;
    state->beats.SORTED_CANDIDATES(2) = 99;
    int calls = 0;
    activation::FILL_BEAT_TABLE(2, state->beats, state->recording, state->activation, [&](int32_t) { ++calls; });
    EXPECT_EQ(state->activation.BEAT_COUNT, 0);
    EXPECT_EQ(state->activation.BEAT_TIMES(1), 0);
    EXPECT_EQ(calls, 0);
}

TEST(ClearBeatTable, ClearsAllRowsAndTheCount) {
    auto state = make_state();
    auto& table = state->activation;
    table.BEAT_COUNT = 2;
    for (int b : {1, 2, 200}) {
        table.BEAT_TIMES(b) = 1000 * b;
        for (int j = 1; j <= LEADS; ++j) table.AT_TABLE(b, j) = j;
    }
    activation::CLEAR_BEAT_TABLE(table);
    EXPECT_EQ(table.BEAT_COUNT, 0);
    for (int b = 1; b <= BEAT_SLOTS; ++b) {
        ASSERT_EQ(table.BEAT_TIMES(b), 0) << b;
        for (int j = 1; j <= LEADS; ++j) ASSERT_EQ(table.AT_TABLE(b, j), 0) << b << "," << j;
    }
}

}  // namespace
}  // namespace atmap
