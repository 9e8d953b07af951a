// Sub-millisecond activation instants. The integer activation time is the
// position of the most negative five-point difference; the instant itself
// lies between samples. A least-squares parabola through the differences
// at the position and `half` neighbours on each side puts the minimum at a
// fraction of a millisecond. Chosen by measurement against synthetic truth
// (tools/accuracy): three points are best only with almost no noise and
// degrade fastest; five points keep the demo's mean absolute error near
// 0.03 ms (integer times: 0.25 ms) and beat three points from noise 20 on;
// wider fits pay a bias from the flanks of the downstroke at low noise.
// Nothing here changes the integer times of the beat table.
#pragma once

#include <cstdint>

#include "common/state.hpp"

namespace atmap::activation {

inline constexpr int FRACTIONAL_HALF_WIDTH = 2;  // neighbours on each side of the fit

// The minimum of the parabola fitted by least squares to d[centre - half ..
// centre + half], as an offset from centre in samples, within [-1, 1]; 0
// when the fit opens downward or is flat. half >= 1 (1 is the three-point parabola).
double parabola_offset(const double* d, int centre, int half);

// The fractional position (same scale as AT_TABLE: 100 = the beat) of lead
// `lead`'s activation in the beat at row t whose integer position is
// `position`: position + the fitted offset. NaN for position 0 (no
// activation); the position itself where the fit would leave positions 3..198.
double fractional_position(const RecordingState& rec, int32_t t, int lead, int32_t position,
                           int half = FRACTIONAL_HALF_WIDTH);

}  // namespace atmap::activation
