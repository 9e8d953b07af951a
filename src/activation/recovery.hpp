// Recovery times: the Wyatt instant of a lead, the steepest upstroke (the
// largest positive slope) of its T wave.
//
// The window: the upstroke is searched from 100 ms after the lead's own
// activation (past its QRS and the S wave's return, with the smoothing) to the earlier of
// 450 ms after that activation and 200 ms before the next beat of the
// table (before the next P wave and QRS). A lead without an activation
// counts from the beat time.
//
// One beat (steepest_upstroke): the slope is the least-squares line over
// +-SLOPE_HALF_WIDTH samples; its largest value in the window locates the
// upstroke, and the width where the slope stays above half that value
// measures it. The instant is where a least-squares quartic through the
// samples themselves rises fastest, fitted over +-FIT_SPAN x that width
// and re-centred on its own result until it stays put: a polynomial
// through the samples follows the T wave's shape, where a fit through a
// smoothed slope is pulled towards the slope's longer flank (the bias the
// first estimator had), and the quartic term takes up the skew a cubic leaves.
//
// Every beat of a lead (aligned_recovery_times): the T wave of one lead
// keeps its shape from beat to beat, so the lead's mean T wave over the
// beats is measured once (a sextic over the whole upstroke where its
// upstroke is clear, which has less bias; else the quartic) and each
// beat's instant is that one shifted by the beat's least-squares alignment
// with the mean over the upstroke and its flanks. Every sample of the T
// wave then counts, not only those near the instant. The widths and
// degrees were chosen by measurement (tools/accuracy --recovery and
// --varied-t, README).
//
// No recovery time when the largest slope is not clearly above what the
// noise alone gives (a flat T wave: NoUpstroke) or lies on the window's
// first or last instant (the slope still grows past the window: AtEdge).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/state.hpp"

namespace atmap::activation {

inline constexpr int RT_WINDOW_START = 100;   // ms after the lead's activation
inline constexpr int RT_WINDOW_END = 450;     // ms after the lead's activation, at most
inline constexpr int RT_BEFORE_NEXT = 200;    // ms before the next beat, at most
inline constexpr int RT_BEFORE_ANOTHER = 60;  // ms before another QRS's steep slopes (no P wave before it), at most
inline constexpr int SLOPE_HALF_WIDTH = 20;   // samples each side of the smoothed slope
inline constexpr int PEAK_HALF_WIDTH = 40;    // samples read beyond the window for the slope and the fit
inline constexpr double CLEAR_SLOPE = 4.0;    // least peak slope, in standard deviations of the noise's slope
inline constexpr int QUARTIC = 4;             // degree of the polynomial fitted to a beat's samples
inline constexpr int MAX_DEGREE = 6;          // ... and to a lead's mean T wave, whose noise is less
inline constexpr double FIT_SPAN = 0.75;      // its half width, per sample of the upstroke's width
inline constexpr double MEAN_FIT_SPAN = 1.0;  // the same on a lead's mean T wave, whose noise is less
inline constexpr int MIN_FIT_HALF = 8;        // samples, at least
inline constexpr int FIT_ROUNDS = 6;          // re-centrings of the fit, at most
inline constexpr int MIN_ALIGNED_BEATS = 5;   // beats with an upstroke, at least, for the lead's mean T wave
inline constexpr double ALIGN_SPAN = 1.5;     // half the samples aligned, per sample of the upstroke's width
inline constexpr int MAX_SHIFT = 30;          // ms, a beat's upstroke from the mean's, at most
inline constexpr double SEXTIC_CLARITY = 40.0;  // a mean T wave's upstroke this clear takes the sextic
inline constexpr double LEAST_GAIN = 0.5;     // a beat's T wave without a clear upstroke of its own, of the mean's size at least

enum class Upstroke : unsigned char {
    Found,
    NoUpstroke,  // flat: no slope clearly above the noise
    AtEdge,      // the largest slope on the window's first or last instant
};

struct UpstrokeFit {
    int slope_half = SLOPE_HALF_WIDTH;
    int peak_half = PEAK_HALF_WIDTH;
    double span = FIT_SPAN;
    int degree = QUARTIC;  // 2..MAX_DEGREE
};

struct SteepestUpstroke {
    Upstroke kind = Upstroke::NoUpstroke;
    double at = 0.0;  // fractional index into the signal (Found only)
    int width = 0;    // samples where the smoothed slope exceeds half its peak (Found only)
    double clarity = 0.0;  // the peak slope in standard deviations of the noise's slope (Found only)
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
                           std::optional<int32_t> next_beat, const UpstrokeFit& fit = {},
                           std::optional<int32_t> another_qrs = std::nullopt);

struct LeadBeat {
    int32_t t = 0;                        // the beat's row
    std::optional<double> activation;     // the lead's activation, ms relative to t
    std::optional<int32_t> next_beat;     // the row of the table's next beat
    std::optional<int32_t> another_qrs;   // the row of another QRS before it (an ectopic beat), if any
};

// Lead `lead`'s recovery time in every beat, each beat's upstroke aligned
// to the lead's mean T wave (the mean of the beats with an upstroke of
// their own, as recovery_time finds them): the instant is the mean T wave's,
// shifted by the least-squares alignment of the beat's samples with it
// (gain, level and tilt fitted at each whole-ms shift, the best refined by
// a parabola). A beat without a clear upstroke of its own (NoUpstroke) gets
// one when its aligned T wave is at least LEAST_GAIN of the mean's; one
// whose upstroke lies at its window's edge keeps its flag. With fewer than
// MIN_ALIGNED_BEATS upstrokes, each beat's own result.
std::vector<RecoveryTime> aligned_recovery_times(const RecordingState& rec, int lead, std::span<const LeadBeat> beats);

}  // namespace atmap::activation
