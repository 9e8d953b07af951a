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

double median_of(std::vector<double>& v) {
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The isoelectric level along a signal whose wander is gone: at every
// ISOELECTRIC_STEP ms, the median of the rows ISOELECTRIC_WAVE ms either
// side (which no P wave nor complex fills), then the median of those
// ISOELECTRIC_T ms either side (which no T wave fills), joined by straight
// lines. Slow beside any complex, so no downstroke moves.
std::vector<double> isoelectric_level(std::span<const double> x) {
    const auto n = static_cast<std::ptrdiff_t>(x.size());
    std::vector<double> level(x.size(), 0.0);
    if (n < 2) return level;
    std::vector<std::ptrdiff_t> at;
    std::vector<double> first, window;
    for (std::ptrdiff_t c = 0;; c += ISOELECTRIC_STEP) {
        c = std::min(c, n - 1);
        window.assign(x.begin() + std::max<std::ptrdiff_t>(0, c - ISOELECTRIC_WAVE),
                      x.begin() + std::min(n, c + ISOELECTRIC_WAVE + 1));
        at.push_back(c);
        first.push_back(median_of(window));
        if (c == n - 1) break;
    }
    const auto knots = static_cast<std::ptrdiff_t>(first.size());
    const std::ptrdiff_t reach = ISOELECTRIC_T / ISOELECTRIC_STEP;
    std::vector<double> second(first.size());
    for (std::ptrdiff_t k = 0; k < knots; ++k) {
        window.assign(first.begin() + std::max<std::ptrdiff_t>(0, k - reach),
                      first.begin() + std::min(knots, k + reach + 1));
        second[static_cast<size_t>(k)] = median_of(window);
    }
    for (size_t k = 0; k + 1 < at.size(); ++k)
        for (std::ptrdiff_t i = at[k]; i <= at[k + 1]; ++i) {
            const double f = static_cast<double>(i - at[k]) / static_cast<double>(at[k + 1] - at[k]);
            level[static_cast<size_t>(i)] = second[k] + f * (second[k + 1] - second[k]);
        }
    return level;
}

void condition_signal(std::span<double> x, const Options& o) {
    if (o.baseline) {
        for (const double q : BUTTERWORTH_Q) filtfilt(highpass(BASELINE_CUTOFF, q, SAMPLE_RATE), x);
        const std::vector<double> level = isoelectric_level(x);
        for (size_t i = 0; i < x.size(); ++i) x[i] -= level[i];
    }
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
