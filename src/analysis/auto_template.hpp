// The automatic choice of the template beat: the most typical beat of the
// first four seconds, so that a batch needs no operator to point at one.
#pragma once

#include <cstdint>
#include <vector>

#include "beats/recognise.hpp"
#include "common/state.hpp"

namespace atmap::analysis {

// The first run's candidates that pass the selection's range check
// (SORTED_CANDIDATES as the home view leaves them), in ascending time.
std::vector<int32_t> template_choices(const BeatsState& first_run);

// Among `choices`, the one whose template window on `channel` has the
// highest median best-lag correlation with all candidates of the whole
// record, as beats::detect_all left them in `whole`; the earliest wins a
// tie. 0 when there is no choice. `searched` (if given) receives the
// chosen window's best lags with those candidates in their order: the
// searches of the matching with that template (beats::match_searched).
int32_t auto_template(const std::vector<int32_t>& choices, const RecordingState& rec, int32_t channel,
                      const BeatsState& whole, std::vector<beats::BestLag>* searched = nullptr);

// The choice of the refined matching, whose candidates are searched down
// to a low share of the steepest slope: many are then no beat (T and P
// waves, noise), and a smooth window correlates fairly with all of them, so
// that the median could prefer one. A candidate whose window on `channel`
// spans less than LEAST_RANGE_SHARE of the 90th percentile of the
// candidates' spans is left out, as a choice and as a candidate compared
// with; then the choice is auto_template's.
inline constexpr double LEAST_RANGE_SHARE = 0.25;
int32_t refined_auto_template(const std::vector<int32_t>& choices, const RecordingState& rec, int32_t channel,
                              const BeatsState& whole);

}  // namespace atmap::analysis
