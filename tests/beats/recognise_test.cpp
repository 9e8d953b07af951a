// Whole-record recognition: matching edge cases on hand-made recordings
// (candidates from spikes on a display lead, shapes on a separate template
// channel), equality of the fast computation with the straightforward one,
// and the beats and activation times of synthetic recordings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analyse.hpp"
#include "beats/correlation.hpp"
#include "beats/detect.hpp"
#include "beats/recognise.hpp"
#include "beats/refine.hpp"
#include "beats/selection.hpp"
#include "control/recognise.hpp"
#include "support/fixtures.hpp"
#include "support/memory_sink.hpp"
#include "support/reference.hpp"

namespace atmap {
namespace {

constexpr int DISPLAY = 21;        // display lead 1 of the default conditions
// This channel carries the shapes. Because it is not a display lead, writing there does not add or
// move candidates.
constexpr int TEMPLATE_CH = 50;    // not a display lead: shapes there do not move candidates

// A rough 51-sample shape: shifted by one sample it no longer resembles itself.
int16_t shape(int i) { return static_cast<int16_t>((i * 7919) % 2001 - 1000); }

// Writes the shape's samples so that its TEMPLATE_CENTRE sample falls on row centre.
void put_shape(RecordingState& rec, int centre) {
    for (int i = 1; i <= TEMPLATE_LENGTH; ++i) rec.SAMPLES(TEMPLATE_CH, centre + i - TEMPLATE_CENTRE) = shape(i);
}

// Sets the template directly, without take_template, so it equals the shape exactly on
// TEMPLATE_CH.
void use_shape_as_template(BeatsState& beats) {
    for (int i = 1; i <= TEMPLATE_LENGTH; ++i) beats.TEMPLATE(i) = shape(i);
    beats.TEMPLATE_CHANNEL = TEMPLATE_CH;
}

// The best correlation of the template with the candidate at p over the
// lags, by CR itself, and the first lag that reaches it.
std::pair<float, int> best_by_cr(const ProgramState& st, int p) {
    // The best starts at 0 and must be beaten strictly. A negative or NaN correlation therefore
    // leaves lag 0, and on a tie the lag nearest -MAX_LAG wins.
    float best = 0.0f;
    int best_lag = 0;
    for (int lag = -MAX_LAG; lag <= MAX_LAG; ++lag) {
        int32_t window[TEMPLATE_LENGTH];
        for (int i = 1; i <= TEMPLATE_LENGTH; ++i) window[i - 1] = st.recording.SAMPLES(TEMPLATE_CH, p + lag + i - TEMPLATE_CENTRE);
        float r = 0.0f;
        beats::CR(st.beats.TEMPLATE.data(), window, r, TEMPLATE_LENGTH);
        if (r > best) {
            best = r;
            best_lag = lag;
        }
    }
    return {best, best_lag};
}

std::vector<int32_t> beat_times(const ActivationState& a) {
    return std::vector<int32_t>(a.BEAT_TIMES.data(), a.BEAT_TIMES.data() + a.BEAT_COUNT);
}

struct MatchCase {
    const char* name;
    std::function<void(RecordingState&)> build;
    float corr_min;
    int template_at;  // 0: the shape; else the template channel's window centred there
    std::vector<std::string> log;
    std::vector<int32_t> beats;
};

TEST(RecogniseAll, MatchingCases) {
    // Each log line gives the candidate number, r, time_dif (the lag) and the aligned time, where
    // 0 means refused. Candidates are logged latest first, while beats come out in time order.
    const std::string exact = "r=   1.000000     ;  time_dif";
    const std::string none = "r=  0.0000000E+00 ;  time_dif";
    const MatchCase cases[] = {
        {"best matches at both lag edges; the final candidate has a flat window",
         [](RecordingState& rec) {
             // Shapes at 991 and 3011 sit 10 samples before and after the candidates, so the exact
             // matches fall at lags -10 and 10. The window's trailing candidate has a flat
             // template window and logs r 0, time 0.
             rec.SAMPLES(DISPLAY, 1000) = 3000;  // candidate 1001
             rec.SAMPLES(DISPLAY, 3000) = 3000;  // candidate 3001
             put_shape(rec, 991);
             put_shape(rec, 3011);
         },
         0.95f, 0,
         {" k=           1 " + exact + "          10   3011", " k=           2 " + exact + "         -10    991",
          " k=           3 " + none + "           0      0"},
         {991, 3011}},
        {"equal correlation at several lags: the smallest lag",
         [](RecordingState& rec) {
             rec.SAMPLES(DISPLAY, 2000) = 3000;  // candidate 2001
             // A 5-sample period makes lags -10, -5, 0, 5 and 10 all match exactly, and the
             // smallest, -10, gives 1991.
             const int16_t period[] = {300, -700, 1000, -200, 50};
             for (int row = 1900; row <= 2100; ++row) rec.SAMPLES(TEMPLATE_CH, row) = period[row % 5];
         },
         0.95f, 2001, {" k=           1 " + exact + "         -10   1991", " k=           2 " + none + "           0      0"},
         {1991}},
        {"aligned below row 100: logged, not entered (the final search finds 100 again)",
         [](RecordingState& rec) {
             // The shape at 95 aligns candidate 100 at lag -5. The time 95 is logged but is not
             // entered as a beat because it lies below row 100.
             rec.SAMPLES(DISPLAY, 99) = 3000;  // candidate 100, then the earliest zero of the window: 100
             put_shape(rec, 95);
         },
         0.95f, 0, {" k=           1 " + exact + "          -5     95", " k=           2 " + exact + "          -5     95"},
         {}},
        {"CORR_MIN 0 accepts every candidate at lag 0, row 100 included",
         [](RecordingState& rec) { rec.SAMPLES(DISPLAY, 1000) = 3000; },
         0.0f, 0, {" k=           1 " + none + "           0   1001", " k=           2 " + none + "           0    100"},
         {100, 1001}},
        {"no candidate: no record, no beat", [](RecordingState&) {}, 0.95f, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = make_state();
        c.build(state->recording);
        Conditions conditions = test::default_conditions();
        conditions.CORR_MIN = c.corr_min;
        // When template_at is non-zero, the template is the template channel's own window there,
        // as take_template builds it.
        if (c.template_at == 0) {
            use_shape_as_template(state->beats);
        } else {
            test::take_template(*state, TEMPLATE_CH, c.template_at);
        }
        test::MemorySink log;
        analysis::recognise_all(state->recording, conditions, state->beats, state->activation, control::match_log(log), {});
        // The log has a line for every candidate, accepted or not. In the CORR_MIN 0 case the
        // template channel is flat, and each line shows r 0 at lag 0; both candidates still become
        // beats, so meeting the threshold is enough.
        EXPECT_EQ(log.lines, c.log);
        EXPECT_EQ(beat_times(state->activation), c.beats);
    }
}

TEST(RecogniseAll, NoWiderSearchThanTenMilliseconds) {
    auto state = make_state();
    state->recording.SAMPLES(DISPLAY, 2000) = 3000;  // candidate 2001
    // The shape sits 11 samples after the candidate, one beyond the widest lag, so the best match
    // must be refused with time 0.
    put_shape(state->recording, 2012);
    use_shape_as_template(state->beats);
    test::MemorySink log;
    beats::match_candidates(state->recording, test::default_conditions(), state->beats, control::match_log(log));
    ASSERT_EQ(state->beats.CANDIDATE_COUNT, 2);
    EXPECT_EQ(log.lines[0].substr(log.lines[0].size() - 7), "      0");  // refused
}

TEST(RecogniseAll, CorrelationEqualToTheThresholdIsAccepted) {
    auto state = make_state();
    auto& rec = state->recording;
    rec.SAMPLES(DISPLAY, 2000) = 3000;  // candidate 2001
    put_shape(rec, 2001);
    // Adding 500 to every fourth row between 1990 and 2010 spoils the copy slightly, which puts
    // the best r strictly between 0.9 and 0.999.
    for (int row = 1990; row <= 2010; row += 4) rec.SAMPLES(TEMPLATE_CH, row) += 500;  // a close copy
    use_shape_as_template(state->beats);

    const float best = best_by_cr(*state, 2001).first;
    ASSERT_GT(best, 0.9f);
    ASSERT_LT(best, 0.999f);

    // A threshold exactly at the best r accepts, and the next float above it refuses, so the
    // comparison is at least with no tolerance.
    for (const auto& [corr_min, accepted] : {std::pair{best, true}, std::pair{std::nextafter(best, 2.0f), false}}) {
        Conditions conditions = test::default_conditions();
        conditions.CORR_MIN = corr_min;
        beats::match_candidates(rec, conditions, state->beats);
        ASSERT_EQ(state->beats.CANDIDATE_COUNT, 2);
        EXPECT_EQ(state->beats.SORTED_CANDIDATES(1), accepted ? 2001 : 0) << corr_min;
    }
}

// Each candidate's outcome as the observer hears it: the correlation
// rounded exactly as CR rounds it (compared bit for bit) at the best lag,
// and the working window left by the last lag, +10 ms.
TEST(RecogniseAll, OutcomeRoundingAndWorkingWindow) {
    auto state = make_state();
    auto& rec = state->recording;
    rec.SAMPLES(DISPLAY, 2000) = 3000;  // candidate 2001
    put_shape(rec, 2004);
    for (int row = 1960; row <= 2050; ++row)
        rec.SAMPLES(TEMPLATE_CH, row) = static_cast<int16_t>(rec.SAMPLES(TEMPLATE_CH, row) + (row * 37) % 301 - 150);
    use_shape_as_template(state->beats);

    const auto [best, best_lag] = best_by_cr(*state, 2001);
    ASSERT_EQ(best_lag, 3);
    ASSERT_LT(best, 0.999f);

    Conditions conditions = test::default_conditions();
    conditions.CORR_MIN = 0.5f;
    std::vector<beats::MatchOutcome> heard;
    beats::match_candidates(rec, conditions, state->beats, [&](const beats::MatchOutcome& m) { heard.push_back(m); });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].k, 1);
    uint32_t got_bits, want_bits;
    // Comparing bits rules out any tolerance: the correlation heard must be the very float CR
    // gives at the best lag.
    std::memcpy(&got_bits, &heard[0].correlation, 4);
    std::memcpy(&want_bits, &best, 4);
    EXPECT_EQ(got_bits, want_bits) << heard[0].correlation << " vs " << best;
    EXPECT_EQ(heard[0].time_dif, 3);
    // The time is the candidate plus the best lag: 2001 + 3 = 2004.
    EXPECT_EQ(heard[0].time, 2004);
    EXPECT_EQ(heard[1].time, 0);  // the flat final candidate
}

// The best lag of `window` with the candidate at p on channel, by CR itself
// lag by lag, the first lag reaching the best (0 and lag 0 when none is positive).
beats::BestLag best_lag_by_cr(const int32_t* window, int channel, const RecordingState& rec, int p) {
    // This is the same search as best_by_cr, for any window and channel. It returns the
    // correlation together with its lag, matching what best_lags_each fills in.
    beats::BestLag best{0.0f, 0};
    for (int lag = -MAX_LAG; lag <= MAX_LAG; ++lag) {
        int32_t y[TEMPLATE_LENGTH];
        for (int i = 1; i <= TEMPLATE_LENGTH; ++i) y[i - 1] = rec.SAMPLES(channel, p + lag + i - TEMPLATE_CENTRE);
        float r = 0.0f;
        beats::CR(window, y, r, TEMPLATE_LENGTH);
        if (r > best.correlation) best = {r, lag};
    }
    return best;
}

// Many windows searched at once with shared candidate terms, in every vector
// width the machine runs (and the single-window calls), equal CR lag by lag
// bit for bit, for every window and candidate: varied shapes, the refined
// detection's many candidates (T waves, noise), flat windows.
TEST(BestLagsEach, EveryWidthEqualsCorrelationLagByLag) {
    struct Case {
        const char* name;
        std::function<void(recording::SynthOptions&)> change;
        bool refined = false;     // the refined detection's candidates
        int channel = DISPLAY;    // searched channel
        std::function<void(RecordingState&)> edit = [](RecordingState&) {};
    };
    const Case cases[] = {
        {"demo recording", [](auto&) {}},
        {"a third ectopic, broad complexes", [](auto& o) { o.ectopic_every = 3; o.r_width = 9; o.seed = 3; }},
        {"fast, much noise and wander", [](auto& o) { o.rate_bpm = 130; o.noise = 30; o.wander = 200; o.seed = 11; }},
        {"refined detection", [](auto& o) { o.noise = 15; o.seed = 6; }, true},
        {"another lead, fractional timing, varied leads",
         [](auto& o) { o.fractional_timing = true; o.varied_leads = true; o.seed = 8; }, false, 45},
        {"flat stretches within and beside candidates' windows", [](auto& o) { o.seed = 2; }, false, DISPLAY,
         [](RecordingState& rec) {
             // Flat runs of 60 samples at -40 start at rows 300, 1000, 1700, 2400 and 3100, inside
             // or next to candidate windows.
             for (int row = 300; row <= 3200; row += 700)
                 for (int k = row; k < row + 60; ++k) rec.SAMPLES(DISPLAY, k) = -40;
         }},
        {"a flat channel", [](auto& o) { o.flat_channel = 60; }, false, 60},
    };
    const beats::SearchWidth widths[] = {beats::SearchWidth::widest, beats::SearchWidth::avx512,
                                         beats::SearchWidth::avx2, beats::SearchWidth::plain};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recording::SynthOptions o;
        c.change(o);
        auto st = test::state_with(test::synthetic(o).bytes);
        RecordingState& rec = st->recording;
        c.edit(rec);
        // refined_detection yields many more candidates, T waves and noise among them, which tests
        // the searches on poor matches.
        const Conditions conditions = c.refined ? beats::refined_detection(test::default_conditions())
                                                : test::default_conditions();
        beats::detect_all(rec, conditions, st->beats);
        const std::vector<int32_t> candidates = beats::candidate_times(st->beats);
        ASSERT_GE(candidates.size(), 12u);
        // Every candidate's window as a template: counts that fill no group evenly.
        std::vector<int32_t> windows(candidates.size() * TEMPLATE_LENGTH);
        for (size_t w = 0; w < candidates.size(); ++w)
            beats::template_window(rec, c.channel, candidates[w], windows.data() + w * TEMPLATE_LENGTH);
        const size_t n = candidates.size();
        // Results are stored window by window: entry w × n + k is window w against candidate k.
        std::vector<beats::BestLag> want(n * n);
        for (size_t w = 0; w < n; ++w)
            for (size_t k = 0; k < n; ++k)
                want[w * n + k] = best_lag_by_cr(windows.data() + w * TEMPLATE_LENGTH, c.channel, rec, candidates[k]);

        const auto expect_same = [&](const std::vector<beats::BestLag>& got, size_t first, const char* what) {
            for (size_t i = 0; i < got.size(); ++i) {
                const beats::BestLag& a = got[i];
                const beats::BestLag& b = want[first + i];
                // The float bits and the lag must both match. Only the first mismatch is reported,
                // so that a wrong width does not flood the output.
                if (std::memcmp(&a.correlation, &b.correlation, sizeof(float)) != 0 || a.time_dif != b.time_dif) {
                    ADD_FAILURE() << what << ": window " << (first + i) / n << ", candidate " << (first + i) % n
                                  << ": " << a.correlation << " at " << a.time_dif << " vs " << b.correlation
                                  << " at " << b.time_dif;
                    return;
                }
            }
        };
        int ran = 0;
        for (const beats::SearchWidth width : widths) {
            std::vector<beats::BestLag> got;
            // A width the machine cannot run makes the call return false, and it is skipped.
            if (!beats::best_lags_each(windows, c.channel, rec, candidates, got, width)) continue;
            SCOPED_TRACE("width " + std::to_string(static_cast<int>(width)));
            ++ran;
            ASSERT_EQ(got.size(), n * n);
            expect_same(got, 0, "all windows at once");
            // A few windows: one, fewer than a group, a group and one more.
            for (const size_t count : {size_t{1}, size_t{3}, size_t{7}}) {
                // Passing only the last count windows must reproduce their rows of the full
                // result, which start at entry from × n.
                const size_t from = n - count;
                beats::best_lags_each(std::span(windows).subspan(from * TEMPLATE_LENGTH), c.channel, rec, candidates,
                                      got, width);
                expect_same(got, from * n, "the last windows");
            }
        }
        // At least two widths must actually have run.
        EXPECT_GE(ran, 2);  // the widest and the plain one at least
        std::vector<beats::BestLag> one;
        beats::best_lags(windows.data(), c.channel, rec, candidates, one);
        expect_same(one, 0, "best_lags");
        // Window 1 against candidate 0 is entry 1 × n + 0 = n of the expected table.
        const beats::BestLag single = beats::best_lag(windows.data() + TEMPLATE_LENGTH, c.channel, rec, candidates[0]);
        expect_same({single}, n, "best_lag");
    }
}

TEST(RecogniseAll, FindsTheNormalBeatsAndTheirActivationTimes) {
    struct Case {
        const char* name;
        recording::SynthOptions options;
    };
    recording::SynthOptions fast_noisy;
    fast_noisy.rate_bpm = 110;
    fast_noisy.noise = 12;
    fast_noisy.seed = 5;
    fast_noisy.ectopic_every = 7;
    const Case cases[] = {{"demo recording", {}}, {"identical beats", test::clean_options()}, {"110 bpm, noisier", fast_noisy}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& synth = test::synthetic(c.options);
        auto state = test::state_with(synth.bytes);
        const Conditions conditions = test::default_conditions();
        beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, state->recording, conditions, state->beats);
        // The template is the display lead's window at the first candidate found, so the matching
        // depends on the detection above.
        test::take_template(*state, DISPLAY, state->beats.CANDIDATES(1));
        test::MemorySink log;
        std::vector<int32_t> hooked;
        analysis::recognise_all(state->recording, conditions, state->beats, state->activation, control::match_log(log),
                               [&](int32_t t) { hooked.push_back(t); });

        const auto& table = state->activation;
        size_t normal = 0;
        for (bool e : synth.ectopic) normal += !e;
        EXPECT_EQ(static_cast<size_t>(table.BEAT_COUNT), normal);
        EXPECT_EQ(hooked, beat_times(table));
        // There is one log line per candidate, since every candidate is logged whether it is
        // accepted or refused.
        EXPECT_EQ(log.lines.size(), static_cast<size_t>(state->beats.CANDIDATE_COUNT));
        size_t next = 0;  // generator beats are matched in order
        for (int b = 1; b <= table.BEAT_COUNT; ++b) {
            const int32_t t = table.BEAT_TIMES(b);
            while (next < synth.beat_times.size() && synth.beat_times[next] < t - MAX_LAG) ++next;
            ASSERT_LT(next, synth.beat_times.size()) << "beat " << t;
            const int32_t truth = synth.beat_times[next];
            ASSERT_LE(std::abs(t - truth), MAX_LAG) << "beat " << t;
            EXPECT_FALSE(synth.ectopic[next]) << "ectopic beat accepted at " << t;
            for (int j = 1; j <= LEADS; ++j)
                ASSERT_EQ(table.AT_TABLE(b, j), AT_BEFORE + truth + synth.delay[j - 1] - t) << "beat " << t << " lead " << j;
            ++next;
        }
    }
}

}  // namespace
}  // namespace atmap
