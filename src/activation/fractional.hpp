// Sub-millisecond activation instants. The integer activation time is the
// position of the most negative five-point difference; the instant itself
// lies between samples. A least-squares fit through the differences around
// that position puts the minimum at a fraction of a millisecond. Its width
// follows the lead's trough (tools/accuracy measures it against synthetic
// truth over complex widths and noise): a sharp complex's narrow trough
// takes the five-point parabola, best there (demo: 0.03 ms against 0.25 ms
// for the integer times); a broad complex's wide, noisy and skewed trough
// takes a wider cubic, which a fixed narrow parabola leaves noise-bound.
// Nothing here changes the integer times of the beat table.
#pragma once

#include <cstdint>

#include "activation/window.hpp"
#include "common/state.hpp"

namespace atmap::activation {

inline constexpr int FRACTIONAL_HALF_WIDTH = 2;  // neighbours on each side of a fixed fit
inline constexpr int TROUGH_HALF_WIDTH = 0;      // a half width that follows the lead's trough

// The half width of the fit for a trough whose half width at half depth is
// `half_depth_width` samples: wide enough to average the noise, narrow
// enough that the flanks' asymmetry does not pull the vertex.
int trough_fit_half_width(double half_depth_width);

// The minimum of the parabola fitted by least squares to d[centre - half ..
// centre + half], as an offset from centre in samples, within [-1, 1]; 0
// when the fit opens downward or is flat. half >= 1 (1 is the three-point parabola).
double parabola_offset(const double* d, int centre, int half);

// The fractional position (same scale as AT_TABLE: 100 = the beat) of lead
// `lead`'s activation in the beat at row t whose integer position is
// `position`: position + the fitted offset. NaN for position 0 (no
// activation); the position itself where the fit would leave positions 3..198.
// `half` is the fit's half width, or TROUGH_HALF_WIDTH to take it from the
// width of the difference's trough at half its depth; either is narrowed to
// the room the window leaves.
double fractional_position(const RecordingState& rec, int32_t t, int lead, int32_t position,
                           int half = TROUGH_HALF_WIDTH);

// The same from the beat's differences (activation::beat_differences), the
// same bits.
double fractional_position(const BeatDifferences& differences, int lead, int32_t position,
                           int half = TROUGH_HALF_WIDTH);

}  // namespace atmap::activation
