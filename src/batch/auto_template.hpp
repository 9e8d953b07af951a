// The automatic choice of the template beat: the most typical beat of the
// first four seconds, so that a batch needs no operator to point at one.
#pragma once

#include <cstdint>

#include "common/state.hpp"

namespace atmap::batch {

// Among the first run's candidates that pass the selection's range check
// (SORTED_CANDIDATES as the home view leaves them), the one whose template
// window on display lead 1 has the highest median best-lag correlation with
// all candidates of the whole record; the earliest wins a tie. 0 when no
// candidate passes. `beats` is not changed: the whole-record detection runs
// on a copy.
int32_t AUTO_TEMPLATE(const RecordingState& rec, const Conditions& conditions, const BeatsState& beats);

}  // namespace atmap::batch
