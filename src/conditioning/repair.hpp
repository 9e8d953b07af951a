// Repair of bad leads: each bad lead's signal replaced, row by row, by the
// thin-plate spline through the good leads of its panel at its place
// (positions from the layout). A spline rather than the mean of the
// adjacent leads: it reproduces a field that varies linearly over the
// torso exactly, also at the edge of a layout where the neighbours all lie
// on one side. A lead whose panel has too few good leads to carry a
// spline (fewer than three, or all on one line) is left as it is. The
// whole panel rather than the ring around: measured, leave-one-out on the
// grid, 3.0 ms against 3.3 ms with the eight around (row by row).
// Within each complex the spline works in time as well: the leads are
// aligned on their own downstrokes, the instants interpolated like the
// values, and the interpolated shape placed at the interpolated instant
// (leave-one-out, 3.0 ms -> 1.6 ms); between complexes it is row by row.
#pragma once

#include <array>

#include "common/state.hpp"
#include "conditioning/bad_leads.hpp"

namespace atmap::conditioning {

using Repaired = std::array<bool, LEADS>;  // index lead - 1

// Rows 1..RECORDED_ROWS of each bad lead's channel rewritten in `rec`
// (rounded to 16 bits); returns which leads were.
Repaired repair(RecordingState& rec, const BadLeads& bad, const Places& places);

}  // namespace atmap::conditioning
