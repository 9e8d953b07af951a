// Conditioning of a recording before its analysis: baseline wander and
// mains hum removed from every channel's samples, in place (the caller
// works on a copy: the raw recording stays what the charts and the classic
// outputs show). Off unless asked.
//
// Baseline: a fourth-order Butterworth high-pass at 0.5 Hz run forward and
// backward (zero phase, eighth order in magnitude: 0.3 Hz wander is cut to
// 2 %, a heart rate of 70 a minute passes whole). Chosen over a spline through an isoelectric point
// before each beat because it needs no beat positions (which the wander
// itself can disturb, and which are found only after this step), and,
// being zero-phase, it moves no downstroke. The filter takes the signal's
// mean to zero, not its isoelectric level (the waves' area, and the
// filter's own undershoot after each of them, move it), so the level of
// two running medians (over 200 ms, then 600 ms: the classic baseline
// estimate), where the rows between the waves lie, is then taken away.
// Mains: a zero-phase notch (q 30: a band of 1.7 Hz at 50 Hz) at the mains
// frequency, and at each harmonic below 450 Hz whose line stands out of its
// channel's spectrum, so a clean harmonic band is left alone.
#pragma once

#include <span>

#include "common/state.hpp"
#include "conditioning/filters.hpp"

namespace atmap::conditioning {

inline constexpr double BASELINE_CUTOFF = 0.5;   // Hz
inline constexpr int ISOELECTRIC_WAVE = 100;     // ms either side of the first running median
inline constexpr int ISOELECTRIC_T = 300;        // ms either side of the second
inline constexpr int ISOELECTRIC_STEP = 20;      // ms between their values
// The two sections of a fourth-order Butterworth.
inline constexpr double BUTTERWORTH_Q[] = {0.5411961001461970, 1.3065629648763766};
inline constexpr double NOTCH_Q = 30.0;
inline constexpr double HARMONIC_LIMIT = 450.0;  // Hz: no notch above
inline constexpr double HARMONIC_PROMINENCE = 4.0;  // a harmonic's line against its neighbourhood

struct Options {
    bool baseline = false;  // remove the wander
    int mains = 0;          // 50 or 60 Hz: remove the hum; 0: leave it
    bool any() const { return baseline || mains != 0; }
};

// One channel's signal (1 kHz) conditioned in place.
void condition_signal(std::span<double> x, const Options& options);

// Rows 1..RECORDED_ROWS of every channel conditioned, rounded back to 16 bits.
void condition(RecordingState& rec, const Options& options);

}  // namespace atmap::conditioning
