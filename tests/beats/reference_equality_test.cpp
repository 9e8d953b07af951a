// The fast detection, matching and activation measurement give exactly
// what the straightforward algorithm gives: the same arrays bit for bit,
// the same log records, the same beat table, on recordings chosen for
// their hard cases (ties between identical beats, 199 candidates, an
// artefact, constant template windows, a stale search position).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "analysis/analyse.hpp"
#include "beats/detect.hpp"
#include "beats/recognise.hpp"
#include "control/recognise.hpp"
#include "support/fixtures.hpp"
#include "support/memory_sink.hpp"
#include "support/reference.hpp"

namespace atmap {
namespace {

template <class T, int N>
void expect_same(const Array1<T, N>& fast, const Array1<T, N>& plain, const char* what) {
    for (int i = 1; i <= N; ++i) {
        if (std::memcmp(&fast(i), &plain(i), sizeof(T)) != 0) {
            ADD_FAILURE() << what << "(" << i << "): " << +fast(i) << " vs " << +plain(i);
            return;
        }
    }
}

void expect_same(const BeatsState& fast, const BeatsState& plain) {
    expect_same(fast.TIME_AXIS, plain.TIME_AXIS, "TIME_AXIS");
    for (int m = 0; m < 3; ++m) expect_same(fast.LEAD_SIGNALS[m], plain.LEAD_SIGNALS[m], "LEAD_SIGNALS");
    expect_same(fast.MAGNITUDE, plain.MAGNITUDE, "MAGNITUDE");
    expect_same(fast.SLOPE, plain.SLOPE, "SLOPE");
    expect_same(fast.CANDIDATES, plain.CANDIDATES, "CANDIDATES");
    expect_same(fast.SORTED_CANDIDATES, plain.SORTED_CANDIDATES, "SORTED_CANDIDATES");
    EXPECT_EQ(fast.SLOPE_MINIMUM, plain.SLOPE_MINIMUM);
    EXPECT_EQ(fast.SEARCH_POSITION, plain.SEARCH_POSITION);
    EXPECT_EQ(fast.CANDIDATE_COUNT, plain.CANDIDATE_COUNT);
    EXPECT_EQ(fast.BEST_CORRELATION, plain.BEST_CORRELATION);
    EXPECT_EQ(fast.TIME_DIF, plain.TIME_DIF);
}

void expect_same(const ActivationState& fast, const ActivationState& plain) {
    EXPECT_EQ(fast.BEAT_COUNT, plain.BEAT_COUNT);
    expect_same(fast.BEAT_TIMES, plain.BEAT_TIMES, "BEAT_TIMES");
    for (int b = 1; b <= BEAT_SLOTS; ++b)
        for (int j = 1; j <= LEADS; ++j)
            if (fast.AT_TABLE(b, j) != plain.AT_TABLE(b, j)) {
                ADD_FAILURE() << "AT_TABLE(" << b << ", " << j << "): " << fast.AT_TABLE(b, j) << " vs "
                              << plain.AT_TABLE(b, j);
                return;
            }
}

struct Case {
    const char* name;
    recording::SynthOptions options;
    std::function<void(Conditions&)> conditions;
    int template_channel;
    int16_t stale_position;
    int minimum_candidates;  // the case is only worth its name with this many
    std::function<void(RecordingState&)> edit = [](RecordingState&) {};
    // What makes the case hard, seen in the first-run candidates.
    std::function<void(const BeatsState&)> first_run = [](const BeatsState&) {};
};

// Spikes on display lead 2 every 150 ms, higher and higher: with R_RATIO 0
// each is found before the earlier ones and no clearing zone reaches the next.
void rising_spikes(RecordingState& rec) {
    for (int row = 200, s = 0; row <= 31800; row += 150, ++s) rec.SAMPLES(31, row) = static_cast<int16_t>(4000 + 20 * s);
}

recording::SynthOptions with(std::function<void(recording::SynthOptions&)> change,
                             recording::SynthOptions o = recording::SynthOptions{}) {
    change(o);
    return o;
}

TEST(FastEqualsReference, DetectionMatchingAndActivationTimes) {
    const Case cases[] = {
        {"demo recording", {}, [](Conditions&) {}, 21, 0, 30},
        {"identical beats: every fall ties", test::clean_options(), [](Conditions&) {}, 21, 0, 30, [](RecordingState&) {},
         [](const BeatsState& b) {
             // Equal minima are taken earliest first: the beats come in time order.
             for (int k = 1; k <= 4; ++k) EXPECT_LT(b.CANDIDATES(k), b.CANDIDATES(k + 1)) << k;
         }},
        {"R_RATIO 0: every fall of the noise", {}, [](Conditions& c) { c.R_RATIO = 0.0f; }, 21, 0, 150},
        {"R_RATIO 0: 199 candidates", {}, [](Conditions& c) { c.R_RATIO = 0.0f; }, 21, 0, 199, rising_spikes},
        {"an artefact sets the threshold", with([](auto& o) { o.artefact_time = 15000; }), [](Conditions&) {}, 21,
         0, 2},
        {"fast rate, much noise, other leads and template channel",
         with([](auto& o) { o.rate_bpm = 150; o.noise = 40; o.seed = 3; }),
         [](Conditions& c) {
             c.DISPLAY_LEADS(1) = 9;
             c.DISPLAY_LEADS(2) = 72;
             c.DISPLAY_LEADS(3) = 40;
             c.CORR_MIN = 0.8f;
         },
         40, 0, 60},
        {"flat template channel: every correlation NaN", with([](auto& o) { o.flat_channel = 21; }),
         [](Conditions&) {}, 21, 0, 30},
        {"CORR_MIN 0 and R_RATIO 0.2", with([](auto& o) { o.seed = 11; o.noise = 15; }),
         [](Conditions& c) { c.CORR_MIN = 0.0f; c.R_RATIO = 0.2f; }, 31, 0, 30},
        {"stale position: nothing below 9999 in the first four seconds",
         with([](auto& o) { o.amplitude = 0.0; o.noise = 0.0; o.wander = 0.0; }), [](Conditions&) {}, 21, 2345, 1,
         [](RecordingState& rec) {
             // A fall before the window, then a rise too steep for any slope below 9999.
             for (int row = 1; row <= FIRST_RUN_LENGTH; ++row)
                 rec.SAMPLES(21, row) = static_cast<int16_t>(row <= 20 ? 3000 : 8 * row);
         },
         [](const BeatsState& b) {
             EXPECT_EQ(b.CANDIDATES(1), 2345);
             EXPECT_EQ(b.CANDIDATES(2), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& synth = test::synthetic(c.options);
        auto fast = test::state_with(synth.bytes);
        auto plain = test::state_with(synth.bytes);
        Conditions conditions = test::default_conditions();
        c.conditions(conditions);
        for (auto* s : {fast.get(), plain.get()}) {
            c.edit(s->recording);
            s->beats.SEARCH_POSITION = c.stale_position;
        }

        // The first four seconds, as the program starts.
        beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, fast->recording, conditions, fast->beats);
        test::reference_detect(FIRST_RUN_LENGTH, plain->recording, conditions, plain->beats);
        expect_same(fast->beats, plain->beats);
        c.first_run(fast->beats);

        // A template on a first-run candidate (or anywhere when there is none).
        const int selected = fast->beats.CANDIDATES(1) >= 200 ? fast->beats.CANDIDATES(1) : 1000;
        test::take_template(*fast, c.template_channel, selected);
        test::take_template(*plain, c.template_channel, selected);

        test::MemorySink log;
        std::vector<std::string> plain_log;
        analysis::recognise_all(fast->recording, conditions, fast->beats, fast->activation, control::match_log(log), {});
        test::reference_recognise(plain->recording, conditions, plain->beats, plain->activation, plain_log);
        expect_same(fast->beats, plain->beats);
        expect_same(fast->activation, plain->activation);
        EXPECT_EQ(log.lines, plain_log);
        EXPECT_GE(fast->beats.CANDIDATE_COUNT, c.minimum_candidates);
    }
}

// A later run that keeps what an earlier one gathered (the analysis' order:
// four seconds, then more) gives what a plain run from nothing gives, on
// varied recordings and leads; a run whose leads differ gathers afresh.
// The arrays start as garbage, so every sample the run owns must be written.
TEST(FastEqualsReference, DetectionAfterAnEarlierRun) {
    struct LaterCase {
        const char* name;
        recording::SynthOptions options;
        int16_t leads[3];
        int earlier_n, n;
        float earlier_ratio, ratio;
        int16_t earlier_leads[3];  // {0, 0, 0}: the same leads
    };
    const LaterCase cases[] = {
        {"demo recording, default leads", {}, {21, 31, 45}, 4000, 32000, 0.5f, 0.5f, {}},
        {"broad complexes, wander, first and last channels",
         with([](auto& o) { o.r_width = 9.0; o.wander = 300.0; o.seed = 5; }), {1, 72, 40}, 4000, 32000, 0.5f, 0.25f, {}},
        {"fast rate, much noise, an artefact",
         with([](auto& o) { o.rate_bpm = 150; o.noise = 60; o.artefact_time = 2500; o.seed = 7; }), {9, 10, 11}, 4000,
         4000, 0.5f, 0.25f, {}},
        {"torso leads, runs not whole steps of eight",
         with([](auto& o) { o.torso = true; o.seed = 13; }), {72, 33, 64}, 3997, 4003, 0.5f, 0.5f, {}},
        {"a later run longer than the record so far, varied leads",
         with([](auto& o) { o.varied_leads = true; o.rate_bpm = 45; o.seed = 17; }), {50, 12, 71}, 4000, 32000, 0.3f,
         0.5f, {}},
        {"other leads before: nothing kept", with([](auto& o) { o.seed = 19; }), {21, 31, 45}, 4000, 32000, 0.5f, 0.5f,
         {21, 31, 46}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto& synth = test::synthetic(c.options);
        auto fast = test::state_with(synth.bytes);
        auto plain = test::state_with(synth.bytes);
        for (auto* s : {fast.get(), plain.get()})
            for (auto* a : {&s->beats.TIME_AXIS, &s->beats.LEAD_SIGNALS[0], &s->beats.LEAD_SIGNALS[1],
                            &s->beats.LEAD_SIGNALS[2], &s->beats.MAGNITUDE, &s->beats.SLOPE})
                for (int i = 1; i <= WHOLE_RUN_LENGTH; ++i) (*a)(i) = -7.5f - static_cast<float>(i % 13);
        Conditions earlier = test::default_conditions(), later = earlier;
        for (int m = 1; m <= 3; ++m) {
            later.DISPLAY_LEADS(m) = c.leads[m - 1];
            earlier.DISPLAY_LEADS(m) = c.earlier_leads[0] ? c.earlier_leads[m - 1] : c.leads[m - 1];
        }
        earlier.R_RATIO = c.earlier_ratio;
        later.R_RATIO = c.ratio;

        beats::DETECT_R_WAVES(c.earlier_n, fast->recording, earlier, fast->beats);
        beats::SORT_CANDIDATES(fast->beats);
        test::reference_detect(c.earlier_n, plain->recording, earlier, plain->beats);
        beats::SORT_CANDIDATES(plain->beats);
        expect_same(fast->beats, plain->beats);

        beats::detect_r_waves_after(c.earlier_n, earlier, c.n, fast->recording, later, fast->beats);
        test::reference_detect(c.n, plain->recording, later, plain->beats);
        expect_same(fast->beats, plain->beats);
        EXPECT_GT(fast->beats.CANDIDATES(1), 0);

        if (c.n == WHOLE_RUN_LENGTH) {  // and as the analysis ends: the whole record, sorted and counted
            auto whole = test::state_with(synth.bytes);
            beats::DETECT_R_WAVES(c.earlier_n, fast->recording, earlier, fast->beats);
            beats::detect_all_after(c.earlier_n, earlier, fast->recording, later, fast->beats);
            beats::detect_all(whole->recording, later, whole->beats);
            expect_same(fast->beats, whole->beats);
            EXPECT_GT(fast->beats.CANDIDATE_COUNT, 10);
        }
    }
}

// The display leads gathered piece by piece as a chunked read tells its rows
// (pieces that end within a step of eight), then a run keeping them: the
// first four seconds, or the whole record.
TEST(FastEqualsReference, DetectionOnLeadsGatheredAsRead) {
    const auto& synth = test::synthetic(with([](auto& o) { o.noise = 25; o.r_width = 6.0; o.seed = 23; }));
    Conditions conditions = test::default_conditions();
    conditions.DISPLAY_LEADS(1) = 72;
    conditions.DISPLAY_LEADS(3) = 1;
    for (const int n : {FIRST_RUN_LENGTH, WHOLE_RUN_LENGTH}) {
        SCOPED_TRACE(n);
        auto fast = test::state_with(synth.bytes);
        auto plain = test::state_with(synth.bytes);
        for (int first = 1; first <= WHOLE_RUN_LENGTH; first += 910)
            beats::gather_display_leads(first, std::min(first + 909, WHOLE_RUN_LENGTH), fast->recording, conditions,
                                        fast->beats);
        beats::detect_r_waves_after(WHOLE_RUN_LENGTH, conditions, n, fast->recording, conditions, fast->beats);
        test::reference_detect(n, plain->recording, conditions, plain->beats);
        // Beyond n the gathered rows stay as they are; the runs own 1..n.
        const auto same_to_n = [n](const auto& a, const auto& b) { return std::memcmp(&a(1), &b(1), n * sizeof a(1)) == 0; };
        EXPECT_TRUE(same_to_n(fast->beats.TIME_AXIS, plain->beats.TIME_AXIS));
        for (int m = 0; m < 3; ++m) EXPECT_TRUE(same_to_n(fast->beats.LEAD_SIGNALS[m], plain->beats.LEAD_SIGNALS[m])) << m;
        EXPECT_TRUE(same_to_n(fast->beats.MAGNITUDE, plain->beats.MAGNITUDE));
        EXPECT_TRUE(same_to_n(fast->beats.SLOPE, plain->beats.SLOPE));
        expect_same(fast->beats.CANDIDATES, plain->beats.CANDIDATES, "CANDIDATES");
        EXPECT_EQ(fast->beats.SLOPE_MINIMUM, plain->beats.SLOPE_MINIMUM);
        EXPECT_GT(fast->beats.CANDIDATES(1), 0);
    }
}

}  // namespace
}  // namespace atmap
