// Activation times and the beat table: hand-made leads with known steepest
// falls, the window at both ends of the record, and the walk over the
// sorted candidates with its per-beat hook.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "activation/beat_table.hpp"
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
