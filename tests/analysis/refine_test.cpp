// The refined matching against the classic one on recordings where the
// classic one loses beats: candidates whose instant lies beyond its +-10 ms
// lag search, and broad complexes among steeper ectopic beats (most normal
// beats never become candidates, and the template may be an ectopic beat).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "analysis/analyse.hpp"
#include "analysis/recording_quality.hpp"
#include "beats/refine.hpp"
#include "support/fixtures.hpp"

namespace atmap::analysis {
namespace {

struct Found {
    int normal = 0;       // true normal beats with a table beat within 75 ms
    int ectopic = 0;      // table beats on an ectopic beat
    int stray = 0;        // table beats on no beat
    int normals = 0;      // true normal beats (after the table's first row)
    int32_t offset_spread = 0;  // range of (table time - true time) over the normal beats found
};

Found score(const recording::SyntheticRecording& rec, const Analysis& a) {
    Found f;
    std::vector<bool> taken(rec.beat_times.size(), false);
    int32_t lo = 1000, hi = -1000;
    for (const BeatRecord& b : a.beats) {
        size_t nearest = rec.beat_times.size();
        for (size_t i = 0; i < rec.beat_times.size(); ++i)
            if (!taken[i] && std::abs(rec.beat_times[i] - b.time_ms) <= 75 &&
                (nearest == rec.beat_times.size() ||
                 std::abs(rec.beat_times[i] - b.time_ms) < std::abs(rec.beat_times[nearest] - b.time_ms)))
                nearest = i;
        if (nearest == rec.beat_times.size()) {
            ++f.stray;
            continue;
        }
        taken[nearest] = true;
        if (rec.ectopic[nearest]) {
            ++f.ectopic;
            continue;
        }
        ++f.normal;
        lo = std::min(lo, static_cast<int32_t>(b.time_ms) - rec.beat_times[nearest]);
        hi = std::max(hi, static_cast<int32_t>(b.time_ms) - rec.beat_times[nearest]);
    }
    for (size_t i = 0; i < rec.beat_times.size(); ++i)
        if (!rec.ectopic[i] && rec.beat_times[i] >= MIN_BEAT_TIME + 75) ++f.normals;
    f.offset_spread = hi - lo;
    return f;
}

// A fifth of the beats ectopic; a broad complex (width > 0) on varied leads with strong wander.
recording::SynthOptions with_ectopic(uint32_t seed, double width, double noise, double rate) {
    recording::SynthOptions o;
    o.seed = seed;
    o.noise = noise;
    o.rate_bpm = rate;
    o.ectopic_every = 5;
    o.r_width = width;
    o.varied_leads = width > 0.0;
    o.wander = width > 0.0 ? 150.0 : 40.0;
    return o;
}

Analysis run(const recording::SyntheticRecording& rec, bool refine) {
    auto st = test::state_with(rec.bytes);
    Settings s;
    s.refine = refine;
    return analyse(st->recording, s);
}

TEST(RefinedMatching, CandidatesBeyondTheClassicLagsAreAlignedNotLost) {
    recording::SynthOptions o;
    o.seed = 13;
    o.noise = 15;
    o.ectopic_every = 0;
    const recording::SyntheticRecording& rec = test::synthetic(o);

    const Analysis classic = run(rec, false);
    const Found c = score(rec, classic);
    // The fixture shows the fault: beats lost, with candidates alike at the lag search's edge.
    ASSERT_LT(c.normal, c.normals);
    EXPECT_TRUE(std::any_of(classic.outcomes.begin(), classic.outcomes.end(), [](const beats::MatchOutcome& m) {
        return m.time == 0 && std::abs(m.time_dif) == MAX_LAG && m.correlation > 0.6f;
    }));

    const Analysis refined = run(rec, true);
    const Found r = score(rec, refined);
    EXPECT_EQ(r.normal, r.normals);
    EXPECT_EQ(r.ectopic + r.stray, 0);
    EXPECT_LE(r.offset_spread, 2);  // every beat aligned to the template alike, not at its candidate
    EXPECT_EQ(refined.lag_reach, beats::REFINE_REACH);
    // The beats the classic matching kept are kept at the same aligned times.
    for (const BeatRecord& b : classic.beats)
        EXPECT_TRUE(std::any_of(refined.beats.begin(), refined.beats.end(),
                                [&](const BeatRecord& x) { return std::abs(x.time_ms - b.time_ms) <= 1; }))
            << b.time_ms;
}

TEST(RefinedMatching, EctopicBeatsAreRejectedAndBroadNormalBeatsFound) {
    struct Case {
        uint32_t seed;
        double width, noise, rate;
        bool classic_keeps_ectopic, classic_loses_normal;  // what the fixture shows of the classic matching
    };
    const Case cases[] = {
        {2, 12.0, 5.0, 108.0, true, true},     // the template an ectopic beat: only ectopic beats kept
        {3, 12.0, 10.0, 70.0, false, true},    // most broad beats never candidates
        {6, 8.0, 25.0, 70.0, false, true},
        {21, 0.0, 40.0, 70.0, false, false},   // the sharp complex: nothing to mend, nothing lost
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seed);
        const recording::SyntheticRecording& rec = test::synthetic(with_ectopic(k.seed, k.width, k.noise, k.rate));

        const Found c = score(rec, run(rec, false));
        EXPECT_EQ(c.ectopic > 0, k.classic_keeps_ectopic) << c.ectopic;
        EXPECT_EQ(c.normal < c.normals, k.classic_loses_normal) << c.normal << " of " << c.normals;

        const Found r = score(rec, run(rec, true));
        EXPECT_EQ(r.normal, r.normals);
        EXPECT_EQ(r.ectopic, 0);
        EXPECT_EQ(r.stray, 0);
    }
}

// Ectopic beats correlate best at the edge of the wide lag search (their
// shape only grows more alike beyond it), well below the least correlation:
// no beat is lost there, so no lag_edge.
TEST(RefinedMatching, EctopicBeatsAtTheLagEdgeAreNoWarning) {
    struct Case {
        uint32_t seed;
        double width, noise, rate;
    };
    const Case cases[] = {{2, 0.0, 10.0, 108.0}, {4, 8.0, 15.0, 107.0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.seed);
        recording::SynthOptions o = with_ectopic(k.seed, k.width, k.noise, k.rate);
        o.fractional_timing = true;
        const recording::SyntheticRecording& rec = test::synthetic(o);

        const Analysis a = run(rec, true);
        const Found r = score(rec, a);
        ASSERT_EQ(r.normal, r.normals);  // nothing lost to warn of
        ASSERT_TRUE(a.refined_least);
        // The fixture holds what the warning once took for a lost beat.
        EXPECT_TRUE(std::any_of(a.outcomes.begin(), a.outcomes.end(), [&](const beats::MatchOutcome& m) {
            return std::abs(m.time_dif) == beats::REFINE_REACH && m.correlation >= LAG_EDGE_CORRELATION &&
                   m.correlation < *a.refined_least;
        }));
        const std::vector<Warning> w = quality(a).warnings;
        EXPECT_EQ(std::count(w.begin(), w.end(), Warning::LagEdge), 0) << warning_list(w);
    }
}

}  // namespace
}  // namespace atmap::analysis
