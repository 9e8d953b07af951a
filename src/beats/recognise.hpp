// Whole-record beat recognition: the candidates of the 32 seconds are
// matched against the template beat over lags of -10..+10 ms; a candidate
// whose best correlation reaches CORR_MIN is kept, moved to its best lag,
// and its activation times are measured. One log record per candidate.
// The caller checks that a template has been selected (TEMPLATE_CHANNEL
// 1..72) before calling.
#pragma once

#include <cstdint>
#include <functional>

#include "common/records.hpp"
#include "common/state.hpp"

namespace atmap::beats {

// Detection over the whole record, SORT_CANDIDATES, CANDIDATE_COUNT, and the
// matching of each candidate, latest first: SORTED_CANDIDATES(k) becomes the
// aligned time of an accepted candidate and 0 for a rejected one.
void MATCH_CANDIDATES(const RecordingState& rec, const Conditions& conditions, BeatsState& beats, RecordSink& log);

// The computation of all beats: the beat table cleared, MATCH_CANDIDATES,
// and the table filled from the accepted candidates in ascending time;
// on_beat (if non-empty) is called with each beat's time after its row.
void RECOGNISE_ALL(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                   ActivationState& activation, RecordSink& log, const std::function<void(int32_t)>& on_beat);

}  // namespace atmap::beats
