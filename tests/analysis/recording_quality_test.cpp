// The recording's quality: a warning for each way beats are lost silently,
// and the rhythm over the intervals between matched neighbours only.
#include <gtest/gtest.h>

#include <functional>

#include "analysis/recording_quality.hpp"

namespace atmap::analysis {
namespace {

// `n` candidates every 800 ms from 500 ms, each matched at r 0.99, lag 0,
// as analyse leaves them (outcomes and candidates latest first).
Analysis regular(int n) {
    // One candidate per outcome: k runs 1..n, and time falls 800 ms per step, so k 1 is the
    // latest. For n 40, k 1 is at 500 + 800 * 39 = 31700 ms and k 40 at 500 ms, which still fits
    // int16_t.
    Analysis a;
    a.candidates = n;
    for (int k = 1; k <= n; ++k) {
        const auto t = static_cast<int16_t>(500 + 800 * (n - k));
        a.candidate_times.push_back(t);
        a.outcomes.push_back({k, 0.99f, 0, t});
    }
    // The beats start equal in count to the matched outcomes; reject pops one record so they stay
    // equal.
    a.beats.resize(static_cast<size_t>(n));
    return a;
}

// Marks outcome i as not kept: its time becomes 0 while its k stays. The given correlation and lag
// are what the quality rules judge.
void reject(Analysis& a, size_t i, float r, int32_t lag = 0) {
    a.outcomes[i] = {a.outcomes[i].k, r, lag, 0};
    a.beats.pop_back();
}

// Each case builds a fresh recording, changes it, and expects exactly this warning list, in this
// order.
TEST(RecordingQuality, AWarningForEachWayBeatsAreLost) {
    struct Case {
        const char* what;
        int candidates;
        std::function<void(Analysis&)> change;
        std::vector<Warning> expected;
    };
    // With 40 candidates, 11 rejected leaves 29 matched (72.5 %) and warns, while 10 rejected
    // leaves 30 (75 %) and does not. Shifting indices 20..39 earlier opens a 3001 ms interval
    // between indices 19 and 20 and warns, while a gap of exactly 3000 ms does not.
    const Case cases[] = {
        {"a clean recording", 40, [](Analysis&) {}, {}},
        {"few beats", MIN_BEATS - 1, [](Analysis&) {}, {Warning::FewBeats}},
        {"a quarter and one rejected", 40,
         [](Analysis& a) { for (size_t i = 0; i < 11; ++i) reject(a, 2 * i, 0.92f); },
         {Warning::FewMatched}},
        {"a quarter rejected", 40,
         [](Analysis& a) { for (size_t i = 0; i < 10; ++i) reject(a, 2 * i, 0.92f); },
         {}},
        {"most unlike the template", 40,
         [](Analysis& a) { for (size_t i = 0; i < 21; ++i) reject(a, i, 0.6f); },
         {Warning::FewMatched, Warning::AtypicalTemplate}},
        {"a gap of candidates", 40,
         [](Analysis& a) { for (size_t i = 20; i < 40; ++i) a.candidate_times[i] -= 3001 - 800; },
         {Warning::CandidateGap}},
        {"a gap of exactly 3 s", 40,
         [](Analysis& a) { for (size_t i = 20; i < 40; ++i) a.candidate_times[i] -= 3000 - 800; },
         {}},
        {"a likely beat at the lag edge", 40, [](Analysis& a) { reject(a, 7, 0.7f, -MAX_LAG); }, {Warning::LagEdge}},
        {"an unlike candidate at the lag edge", 40, [](Analysis& a) { reject(a, 7, 0.3f, MAX_LAG); }, {}},
        {"a likely beat within the lags", 40, [](Analysis& a) { reject(a, 7, 0.7f, MAX_LAG - 1); }, {}},
        {"the classic edge within a wider search", 40,
         [](Analysis& a) {
             // Widening the search moves the edge from MAX_LAG to 40, so a likely beat at -MAX_LAG
             // is no longer at the edge.
             a.lag_reach = 40;
             reject(a, 7, 0.7f, -MAX_LAG);
         },
         {}},
        {"a likely beat at the edge of a wider search", 40,
         [](Analysis& a) {
             a.lag_reach = 40;
             reject(a, 7, 0.7f, 40);
         },
         {Warning::LagEdge}},
        {"the refined matching: an edge candidate below its least correlation", 40,
         [](Analysis& a) {
             // With a refined least correlation, an edge candidate at 0.92 falls below the 0.93
             // least and so brings no warning.
             a.lag_reach = 40;
             a.refined_least = 0.93f;
             reject(a, 7, 0.92f, -40);
         },
         {}},
        {"the refined matching: an edge candidate at its least correlation", 40,
         [](Analysis& a) {
             a.lag_reach = 40;
             a.refined_least = 0.93f;
             // The outcome keeps its time, so it stays matched; only its lag and correlation move
             // to the edge.
             a.outcomes[7].time_dif = 40;
             a.outcomes[7].correlation = 0.93f;
         },
         {Warning::LagEdge}},
        {"the refined matching: unlike candidates beside the beats, the rhythm whole", 40,
         [](Analysis& a) {
             // 40 of 70 candidates are matched (57 %), yet the added 0.4 outcomes bring no
             // FewMatched.
             a.refined_least = 0.95f;
             a.candidates = 70;  // T waves after most beats: under 75 % of the candidates matched
             for (int k = 41; k <= 70; ++k) a.outcomes.push_back({k, 0.4f, 0, 0});
         },
         {}},
        {"the refined matching: every third beat left out", 40,
         [](Analysis& a) {
             a.refined_least = 0.95f;
             // Indices 1, 4, .., 37 reject 13 of 40, leaving 27 (67.5 %), and FewMatched is
             // expected.
             for (size_t i = 1; i < 40; i += 3) reject(a, i, 0.8f);
         },
         {Warning::FewMatched}},
        {"the refined matching: every fifth beat left out", 40,
         [](Analysis& a) {
             a.refined_least = 0.95f;
             // Indices 1, 6, .., 36 reject 8, leaving 32 of 40, and no warning is expected.
             for (size_t i = 1; i < 40; i += 5) reject(a, i, 0.8f);
         },
         {}},
        {"the refined matching with a low least correlation: the classic floor", 40,
         [](Analysis& a) {
             a.lag_reach = 40;
             // 0.55 at the wide edge is above this 0.5 least yet warns of nothing.
             a.refined_least = 0.5f;
             reject(a, 7, 0.55f, 40);
         },
         {}},
    };
    for (const Case& c : cases) {
        Analysis a = regular(c.candidates);
        c.change(a);
        EXPECT_EQ(quality(a).warnings, c.expected) << c.what;
    }
}

// Index 3 moves from 6900 to 7000 ms, between 7700 and 6100. Rejecting index 8 drops its intervals
// with 7 and 9, so 9 of the 11 intervals count. Their mean is 800 ms, their sd is taken over n - 1
// = 8, and 60000 / 800 gives 75 bpm.
TEST(RecordingQuality, RhythmOverMatchedNeighboursOnly) {
    Analysis a = regular(12);
    a.outcomes[3].time = static_cast<int16_t>(a.outcomes[3].time + 100);  // one interval 900, the next 700
    reject(a, 8, 0.5f);  // its two intervals are left out
    const Quality q = quality(a);
    EXPECT_EQ(q.candidates, 12);
    EXPECT_EQ(q.matched, 11);
    ASSERT_TRUE(q.rr_mean_ms && q.rr_sd_ms && q.heart_rate_bpm);
    EXPECT_DOUBLE_EQ(*q.rr_mean_ms, 800.0);                   // 9 intervals: 7 of 800, 900, 700
    EXPECT_NEAR(*q.rr_sd_ms, std::sqrt(2.0 * 100 * 100 / 8), 1e-9);
    EXPECT_DOUBLE_EQ(*q.heart_rate_bpm, 75.0);
    EXPECT_EQ(warning_list(q.warnings), "");
    // Names are joined with ';' in list order; an empty list gives "".
    EXPECT_EQ(warning_list({Warning::FewBeats, Warning::LagEdge}), "few_beats;lag_edge");

    // A single candidate leaves no interval, so no rhythm value is set.
    const Quality none = quality(regular(1));
    EXPECT_FALSE(none.rr_mean_ms || none.rr_sd_ms || none.heart_rate_bpm);
}

}  // namespace
}  // namespace atmap::analysis
