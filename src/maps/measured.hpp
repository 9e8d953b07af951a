// The beat table of a run as quality-table beats: integer times relative
// to the beat, the sub-millisecond times, and the flags. The correlation
// and lag are not kept by the beat table: they are left NaN and 0.
#pragma once

#include <string>
#include <vector>

#include "activation/fractional.hpp"
#include "common/state.hpp"
#include "maps/quality_table.hpp"

namespace atmap::maps {

// A lead's flag in beat b: Flat when its signal never falls in the window
// (no five-point difference below 0), Edge when its activation is at the
// first or last position of the search (3 or 198), else None.
LeadFlag lead_flag(const RecordingState& rec, const ActivationState& act, int b, int lead);

// Rows 1..BEAT_COUNT of the beat table; `half` is the fit's half width.
std::vector<TableBeat> measured_beats(const RecordingState& rec, const ActivationState& act,
                                      const std::string& recording,
                                      int half = activation::FRACTIONAL_HALF_WIDTH);

}  // namespace atmap::maps
