// Zero-phase filters for conditioning a recording: a second-order section
// (biquad) run forward and then backward over the signal, so that the
// complexes keep their place to the sample (an activation time is a
// position). Hand-written: Debian 12 packages no IIR design library (its
// GSL has splines and smoothing filters, no notch nor Butterworth), and
// one biquad with its two passes is a few lines.
#pragma once

#include <span>

namespace atmap::conditioning {

inline constexpr double SAMPLE_RATE = 1000.0;  // Hz: one row per ms

// y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]
struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// A second-order high-pass at `cutoff` Hz (rate in Hz) of quality `q`;
// sections of the q's of a Butterworth make one of higher order.
Biquad highpass(double cutoff, double q, double rate);
// A notch at `centre` Hz whose -3 dB band is centre / q wide.
Biquad notch(double centre, double q, double rate);

// The section run forward then backward over `x`, in place. The ends are
// extended by an odd reflection and the filter starts in the steady state
// of the first value, so that a slow section leaves no step at either end.
// With tones (Hz: the notches'), their least-squares sinusoids are taken
// out before the reflection and continued as they are beyond the ends, so
// that a notch does not ring there either.
void filtfilt(const Biquad& f, std::span<double> x, std::span<const double> tones = {}, double rate = SAMPLE_RATE);

// The amplitude of the sinusoid of `frequency` Hz in `x` (Goertzel), in
// the signal's units.
double tone_amplitude(std::span<const double> x, double frequency, double rate);

}  // namespace atmap::conditioning
