#include "conditioning/condition.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "conditioning/filters.hpp"

namespace atmap::conditioning {

namespace {

// Whether the harmonic at `f` Hz is a line above the spectrum a few Hz
// either side of it.
bool prominent(std::span<const double> x, double f) {
    double around = 0.0;
    int n = 0;
    for (const double d : {-4.0, -3.0, -2.0, 2.0, 3.0, 4.0}) {
        around += tone_amplitude(x, f + d, SAMPLE_RATE);
        ++n;
    }
    return tone_amplitude(x, f, SAMPLE_RATE) > HARMONIC_PROMINENCE * around / n;
}

}  // namespace

void condition_signal(std::span<double> x, const Options& o) {
    if (o.baseline)
        for (const double q : BUTTERWORTH_Q) filtfilt(highpass(BASELINE_CUTOFF, q, SAMPLE_RATE), x);
    if (o.mains == 0) return;
    const double f0 = o.mains;
    std::vector<double> lines{f0};
    for (double f = 2.0 * f0; f <= HARMONIC_LIMIT; f += f0)
        if (prominent(x, f)) lines.push_back(f);
    for (const double f : lines) filtfilt(notch(f, NOTCH_Q, SAMPLE_RATE), x, lines);
}

void condition(RecordingState& rec, const Options& o) {
    if (!o.any()) return;
    std::vector<double> x(RECORDED_ROWS);
    for (int channel = 1; channel <= CHANNELS; ++channel) {
        for (int row = 1; row <= RECORDED_ROWS; ++row) x[row - 1] = rec.SAMPLES(channel, row);
        condition_signal(x, o);
        for (int row = 1; row <= RECORDED_ROWS; ++row)
            rec.SAMPLES(channel, row) = static_cast<int16_t>(std::clamp(std::round(x[row - 1]), -32768.0, 32767.0));
    }
}

}  // namespace atmap::conditioning
