// Conditioning of a recording before its analysis: baseline wander and
// mains hum removed from every channel's samples, in place (the caller
// works on a copy: the raw recording stays what the charts and the classic
// outputs show). Off unless asked.
//
// Baseline: a fourth-order Butterworth high-pass at 0.5 Hz run forward and
// backward (zero phase, eighth order in magnitude: 0.3 Hz wander is cut to
// 2 %, a heart rate of 70 a minute passes whole; being zero-phase, it
// moves no downstroke). The filter takes the signal's mean to zero, not its
// isoelectric level (the waves' area moves it), and leaves some of a slow
// drift (1.7 % at 0.3 Hz, 70 % at 0.5 Hz), so the level is then taken beat
// by beat: the complexes are found where the 64 leads' slopes together
// peak, and in the PR interval before each (up to PR_REACH ms before the
// complex's onset) the stretch where the leads together vary least, found
// per beat; each channel's mean over it is an isoelectric point, and the
// natural cubic spline through a channel's points is taken away. The
// stretch is FLAT_WINDOW = 40 ms, two periods of 50 Hz hum, so the notch's
// ringing about each complex averages out of the points. A premature
// complex (its PR interval lies on the T wave before it) and a stretch
// that bends about its straight line far more than the record's usual one
// give no point, and a spike far steeper than the usual complex is no
// complex. A record without
// two points (no complexes) takes the level of two running medians
// instead (over 200 ms, then 600 ms: the classic baseline estimate), which
// one signal alone (condition_signal) always does. The points are measured
// on the analysis's own copy before the beats are matched, so every front
// end (the desktop conditions a recording as it is read) gets the same
// samples. Chosen over the medians alone, which followed the level only as
// fast as 600 ms allow and left single beats tens of units off.
// Mains: a zero-phase notch (q 30: a band of 1.7 Hz at 50 Hz) at the mains
// frequency, and at each harmonic below 450 Hz whose line stands out of its
// channel's spectrum, so a clean harmonic band is left alone.
#pragma once

#include <array>
#include <span>
#include <vector>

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
// The isoelectric points before the complexes.
inline constexpr int SLOPE_SMOOTH = 10;          // ms either side over which the leads' slope power is averaged
inline constexpr double COMPLEX_SHARE = 0.1;     // a complex's slope power, of the record's largest
inline constexpr double COMPLEX_ABOVE_FLOOR = 4.0;  // ... and at least this times its median
inline constexpr int COMPLEX_GAP = 250;          // ms: the least interval between two complexes
inline constexpr double ARTEFACT_RATIO = 20.0;   // a peak this many times the median complex's is an artefact
inline constexpr int FLAT_WINDOW = 40;           // ms: the stretch averaged for a point
inline constexpr double ONSET_SHARE = 0.02;      // a complex starts where its slope power is down to this share of its peak's
inline constexpr double ONSET_ABOVE_FLOOR = 2.0; // ... or to this times the record's median
inline constexpr int PR_REACH = 100;             // ms before the onset searched for the stretch
// A stretch whose leads vary about their straight lines more than this
// times the record's median stretch, and by more than FLAT_FLOOR units
// (rms), gives no point.
inline constexpr double FLAT_LIMIT = 4.0;
inline constexpr double FLAT_FLOOR = 3.0;
inline constexpr double PREMATURE = 0.8;         // a complex this early (of the usual interval) gives no point

struct Options {
    bool baseline = false;  // remove the wander
    int mains = 0;          // 50 or 60 Hz: remove the hum; 0: leave it
    bool beat_level = true; // with baseline: each beat's isoelectric level taken to zero (off: the medians' level, to compare)
    bool any() const { return baseline || mains != 0; }
};

// One channel's signal (1 kHz) conditioned in place.
void condition_signal(std::span<double> x, const Options& options);

// Rows 1..RECORDED_ROWS of every channel conditioned, rounded back to 16 bits.
void condition(RecordingState& rec, const Options& options);

// The complexes (rows) of leads given as signals (index row - 1, all
// RECORDED_ROWS of them; others, such as empty ones, are left out), found
// as the beat-by-beat level finds its own: where the leads' summed slope
// power peaks, a spike far steeper than the usual complex left out.
std::vector<int> complex_peaks(const std::array<std::vector<double>, LEADS>& leads);

// An isoelectric stretch before a complex: rows first..first + FLAT_WINDOW - 1.
struct FlatStretch {
    int first = 0;
    double variation = 0.0;  // mean square of the leads about their straight lines over it
};

// The flattest stretch before each complex that is flat enough to be isoelectric.
std::vector<FlatStretch> isoelectric_stretches(const RecordingState& rec);

// Every channel less the cubic spline through its means over the
// isoelectric stretches (held level beyond the first and the last); false
// (nothing done) when fewer than two are found.
bool level_beats(RecordingState& rec);

}  // namespace atmap::conditioning
