// The refined matching (batch --refine). The classic one loses beats three
// ways: a candidate instant more than 10 ms from where the template aligns
// (the candidate follows the steepest fall of the three display leads
// together, which moves between leads with noise and with broad complexes);
// no candidate at all, where steeper beats (ectopic ones, say) set the
// detection's threshold above a broad normal beat's slope; and it keeps any
// beat alike on display lead 1 alone. Here candidates are searched down to a
// lower share of the steepest slope, the template is slid over the whole
// record and its peaks that no candidate is near become candidates, each
// candidate is aligned over a wider lag range before the correlation
// threshold, two alignments of one beat keep the better, and the accepted
// beats are compared over all 64 leads with their median beat: a beat unlike
// it (an ectopic beat, whose shape differs on most leads) is rejected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "beats/recognise.hpp"
#include "common/state.hpp"

namespace atmap::beats {

inline constexpr int REFINE_REACH = 40;            // ms either way of the wide lag search
inline constexpr float REFINE_RATIO = 0.1f;        // candidates searched down to this share of the steepest slope
inline constexpr int MIN_BEAT_SPACING = 150;       // ms; nearer accepted beats are one beat
inline constexpr int MORPHOLOGY_HALF = 80;         // ms either side of a beat compared over the 64 leads
inline constexpr double LIKE_MEDIAN_BEAT = 0.9;    // least correlation with the median beat...
inline constexpr double MEDIAN_BEAT_MARGIN = 0.15; // ...or this below the beats' median correlation, if lower
inline constexpr size_t MIN_MEDIAN_BEATS = 3;      // fewer accepted beats are not compared with their median
// With the median template, the least correlation is the accepted beats'
// median correlation with it less LEAST_MARGIN, at most CORR_MIN and at
// least LEAST_FLOOR.
inline constexpr double LEAST_MARGIN = 0.05;
inline constexpr double LEAST_FLOOR = 0.9;

// The conditions of the refined detection: the R-wave ratio at most REFINE_RATIO.
Conditions refined_detection(const Conditions& conditions);

// A template window of `channel` slid over the whole record (rows
// SEARCH_MARGIN from either end): its peaks of correlation at least
// corr_min, the higher first where two lie within MIN_BEAT_SPACING, in
// ascending time.
std::vector<int32_t> template_peaks(const int32_t* window, int channel, const RecordingState& rec, float corr_min);

// The peaks of TEMPLATE of correlation at least `least` that lie more than
// REFINE_REACH from every candidate detect_all left are added to
// SORTED_CANDIDATES (kept latest first) and CANDIDATE_COUNT.
void add_template_peaks(const RecordingState& rec, float least, BeatsState& beats);

// Each candidate's best correlation with TEMPLATE over lags -reach..+reach
// (the arithmetic of CR), 0 and lag 0 when none is positive.
BestLag best_lag_within(const BeatsState& beats, const RecordingState& rec, int p, int reach);
// The same for a template window of `channel` (TEMPLATE_LENGTH samples) that is not the state's.
BestLag best_lag_within(const int32_t* window, int channel, const RecordingState& rec, int p, int reach);

// The refined matching of the candidates detect_all left, in the manner of
// match_detected: the template's peaks are added as candidates, then
// SORTED_CANDIDATES(k) becomes the aligned time of an accepted candidate and
// 0 for a rejected one, and on_match hears every outcome, latest candidate
// first, once all are decided. Where at least MIN_MEDIAN_BEATS are
// accepted, the matching is done once more with TEMPLATE the median of
// their windows and the least correlation following theirs with it (see
// LEAST_MARGIN). Returns the candidates matched (latest first) and the
// least correlation their outcomes were decided with.
struct RefinedMatch {
    std::vector<int32_t> candidates;
    float least = 0.0f;
};
RefinedMatch match_refined(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                           const MatchObserver& on_match = {});

// The correlation of each beat (aligned times) with the median beat of them
// all over the 64 leads, MORPHOLOGY_HALF either side: in `times`' order.
std::vector<double> median_beat_correlations(const RecordingState& rec, const std::vector<int32_t>& times);

}  // namespace atmap::beats
