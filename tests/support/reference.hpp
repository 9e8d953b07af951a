// The straightforward forms of the analysis, written as plainly as the
// algorithm reads: a full-window scan per candidate search, CR called for
// each lag, a lead-by-lead scan of each activation window. The tests hold
// the fast forms of the core equal to these.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/state.hpp"

namespace atmap::test {

void reference_detect(int n, const RecordingState& rec, const Conditions& conditions, BeatsState& beats);

void reference_measure(int32_t t, int32_t b, const RecordingState& rec, ActivationState& activation);

// Clear the table, detect over the whole record, sort, match every candidate
// with CR, fill the table. Log records are appended to `log`.
void reference_recognise(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                         ActivationState& activation, std::vector<std::string>& log);

}  // namespace atmap::test
