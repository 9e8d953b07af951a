// Recovery times: the Wyatt instant of a lead, the steepest upstroke (the
// largest positive slope) of its T wave.
//
// The window: the upstroke is searched from 100 ms after the lead's own
// activation (past its QRS and the S wave's return, with the smoothing) to the earlier of
// 450 ms after that activation and 200 ms before the next beat of the
// table (before the next P wave and QRS). A lead without an activation
// counts from the beat time.
//
// The T wave's slope is about ten times shallower than the QRS's and its
// upstroke lasts tens of milliseconds, so the slope is taken as the
// least-squares line over +-SLOPE_HALF_WIDTH samples, and the instant is the
// maximum of a least-squares cubic through that smoothed slope over
// +-PEAK_HALF_WIDTH samples around its largest value (a cubic, not a
// parabola: the slope of a T wave is skewed about its peak). The widths were
// chosen by measurement (tools/accuracy --recovery, T waves 30..60 ms wide):
// narrower fits follow the noise, wider ones the T wave's shape.
//
// No recovery time when the largest slope is not clearly above what the
// noise alone gives (a flat T wave: NoUpstroke) or lies on the window's
// first or last instant (the slope still grows past the window: AtEdge).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "common/state.hpp"

namespace atmap::activation {

inline constexpr int RT_WINDOW_START = 100;   // ms after the lead's activation
inline constexpr int RT_WINDOW_END = 450;     // ms after the lead's activation, at most
inline constexpr int RT_BEFORE_NEXT = 200;    // ms before the next beat, at most
inline constexpr int SLOPE_HALF_WIDTH = 20;   // samples each side of the smoothed slope
inline constexpr int PEAK_HALF_WIDTH = 40;    // samples each side of the cubic through it
inline constexpr double CLEAR_SLOPE = 4.0;    // least peak slope, in standard deviations of the noise's slope

enum class Upstroke : unsigned char {
    Found,
    NoUpstroke,  // flat: no slope clearly above the noise
    AtEdge,      // the largest slope on the window's first or last instant
};

struct UpstrokeFit {
    int slope_half = SLOPE_HALF_WIDTH;
    int peak_half = PEAK_HALF_WIDTH;
};

struct SteepestUpstroke {
    Upstroke kind = Upstroke::NoUpstroke;
    double at = 0.0;  // fractional index into the signal (Found only)
};

// The steepest upstroke of x with its instant in [first, last] (indices of x).
// x must hold slope_half + peak_half samples beyond each end.
SteepestUpstroke steepest_upstroke(std::span<const double> x, int first, int last, const UpstrokeFit& fit = {});

struct RecoveryTime {
    Upstroke kind = Upstroke::NoUpstroke;
    double ms = 0.0;  // relative to the beat time (Found only)
};

// Lead `lead`'s recovery time in the beat at row t, whose activation (ms
// relative to t) is `activation` (none: the beat time); next_beat is the
// row of the table's next beat, if any.
RecoveryTime recovery_time(const RecordingState& rec, int32_t t, int lead, std::optional<double> activation,
                           std::optional<int32_t> next_beat, const UpstrokeFit& fit = {});

}  // namespace atmap::activation
