#include "conditioning/condition.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "common/statistics.hpp"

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
        first.push_back(upper_median_of(window));
        if (c == n - 1) break;
    }
    const auto knots = static_cast<std::ptrdiff_t>(first.size());
    const std::ptrdiff_t reach = ISOELECTRIC_T / ISOELECTRIC_STEP;
    std::vector<double> second(first.size());
    for (std::ptrdiff_t k = 0; k < knots; ++k) {
        window.assign(first.begin() + std::max<std::ptrdiff_t>(0, k - reach),
                      first.begin() + std::min(knots, k + reach + 1));
        second[static_cast<size_t>(k)] = upper_median_of(window);
    }
    for (size_t k = 0; k + 1 < at.size(); ++k)
        for (std::ptrdiff_t i = at[k]; i <= at[k + 1]; ++i) {
            const double f = static_cast<double>(i - at[k]) / static_cast<double>(at[k + 1] - at[k]);
            level[static_cast<size_t>(i)] = second[k] + f * (second[k + 1] - second[k]);
        }
    return level;
}

void take_level(std::span<double> x) {
    const std::vector<double> level = isoelectric_level(x);
    for (size_t i = 0; i < x.size(); ++i) x[i] -= level[i];
}

// The filters; the level of the running medians only with `medians`.
void filter(std::span<double> x, const Options& o, bool medians) {
    if (o.baseline) {
        for (const double q : BUTTERWORTH_Q) filtfilt(highpass(BASELINE_CUTOFF, q, SAMPLE_RATE), x);
        if (medians) take_level(x);
    }
    if (o.mains == 0) return;
    const double f0 = o.mains;
    std::vector<double> lines{f0};
    for (double f = 2.0 * f0; f <= HARMONIC_LIMIT; f += f0)
        if (prominent(x, f)) lines.push_back(f);
    for (const double f : lines) filtfilt(notch(f, NOTCH_Q, SAMPLE_RATE), x, lines);
}

}  // namespace

void condition_signal(std::span<double> x, const Options& o) { filter(x, o, true); }

namespace {

int16_t rounded(double v) { return static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0)); }

// Each row's slope power (index row - 1) averaged over SLOPE_SMOOTH ms
// either side.
std::vector<double> smoothed(const std::vector<double>& p) {
    std::vector<double> smooth(p.size(), 0.0);
    double window = 0.0;
    const auto n = static_cast<int>(p.size());
    for (int i = 0; i < n + SLOPE_SMOOTH; ++i) {
        if (i < n) window += p[static_cast<size_t>(i)];
        if (i - 2 * SLOPE_SMOOTH - 1 >= 0) window -= p[static_cast<size_t>(i - 2 * SLOPE_SMOOTH - 1)];
        const int centre = i - SLOPE_SMOOTH;
        if (centre >= 0) smooth[static_cast<size_t>(centre)] = window / (2 * SLOPE_SMOOTH + 1);
    }
    return smooth;
}

// The leads' slope power row by row (index row - 1): the sum over the 64
// leads of the squared central difference, smoothed.
std::vector<double> slope_power(const RecordingState& rec) {
    std::vector<double> p(RECORDED_ROWS, 0.0);
    for (int row = 2; row < RECORDED_ROWS; ++row) {
        double sum = 0.0;
        for (int lead = 1; lead <= LEADS; ++lead) {
            const double d = rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row + 1) - rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row - 1);
            sum += d * d;
        }
        p[static_cast<size_t>(row - 1)] = sum;
    }
    return smoothed(p);
}

// The stretch of FLAT_WINDOW rows starting within first..last over which
// the leads' summed variance is least.
FlatStretch flattest(const RecordingState& rec, int first, int last) {
    const int count = last - first + 1;
    std::vector<double> variation(static_cast<size_t>(count), 0.0);
    for (int lead = 1; lead <= LEADS; ++lead) {
        const int channel = lead + LEAD_CHANNEL_OFFSET;
        double sum = 0.0, squares = 0.0;
        for (int row = first; row < last + FLAT_WINDOW; ++row) {
            const double v = rec.SAMPLES(channel, row);
            sum += v;
            squares += v * v;
            if (row >= first + FLAT_WINDOW) {
                const double old = rec.SAMPLES(channel, row - FLAT_WINDOW);
                sum -= old;
                squares -= old * old;
            }
            const int start = row - FLAT_WINDOW + 1;
            if (start >= first) variation[static_cast<size_t>(start - first)] += squares - sum * sum / FLAT_WINDOW;
        }
    }
    const int start = first + static_cast<int>(std::min_element(variation.begin(), variation.end()) - variation.begin());
    // What is left about each lead's straight line over it: a slow slope is
    // baseline, which the spline follows; a wave's bend is not.
    double bend = 0.0;
    const double mid = (FLAT_WINDOW - 1) / 2.0;
    double tt = 0.0;
    for (int i = 0; i < FLAT_WINDOW; ++i) tt += (i - mid) * (i - mid);
    for (int lead = 1; lead <= LEADS; ++lead) {
        double sum = 0.0, squares = 0.0, ty = 0.0;
        for (int i = 0; i < FLAT_WINDOW; ++i) {
            const double v = rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, start + i);
            sum += v;
            squares += v * v;
            ty += (i - mid) * v;
        }
        bend += squares - sum * sum / FLAT_WINDOW - ty * ty / tt;
    }
    return {start, bend / (FLAT_WINDOW * LEADS)};
}

// Natural cubic spline through (t, y), held at its end values beyond
// them, at rows 1..RECORDED_ROWS (index row - 1).
std::vector<double> spline_rows(const std::vector<double>& t, const std::vector<double>& y) {
    const size_t k = t.size();
    std::vector<double> out(RECORDED_ROWS, k ? y.front() : 0.0);
    if (k < 2) return out;
    // Second derivatives m: m_0 = m_{k-1} = 0, the tridiagonal system inside.
    std::vector<double> m(k, 0.0), c(k, 0.0), d(k, 0.0);
    for (size_t i = 1; i + 1 < k; ++i) {
        const double h0 = t[i] - t[i - 1], h1 = t[i + 1] - t[i];
        const double a = h0, b = 2.0 * (h0 + h1), cc = h1;
        const double r = 6.0 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
        const double denom = b - a * c[i - 1];
        c[i] = cc / denom;
        d[i] = (r - a * d[i - 1]) / denom;
    }
    for (size_t i = k - 2; i >= 1; --i) m[i] = d[i] - c[i] * m[i + 1];
    size_t seg = 0;
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        const double x = row;
        if (x <= t.front()) continue;
        if (x >= t.back()) {
            out[static_cast<size_t>(row - 1)] = y.back();
            continue;
        }
        while (x > t[seg + 1]) ++seg;
        const double h = t[seg + 1] - t[seg], a = (t[seg + 1] - x) / h, b = (x - t[seg]) / h;
        out[static_cast<size_t>(row - 1)] =
            a * y[seg] + b * y[seg + 1] + ((a * a * a - a) * m[seg] + (b * b * b - b) * m[seg + 1]) * h * h / 6.0;
    }
    return out;
}

struct Complexes {
    std::vector<double> power;  // slope_power
    std::vector<int> peaks;     // rows
    double floor = 0.0;         // the record's median slope power: noise, and the slow waves
};

Complexes find_complexes(std::vector<double> power_by_row) {
    Complexes c;
    c.power = std::move(power_by_row);
    const std::vector<double>& power = c.power;
    c.floor = quantile_of(power, 0.5);
    const double threshold = std::max(COMPLEX_SHARE * quantile_of(power, 0.995), COMPLEX_ABOVE_FLOOR * c.floor);
    if (!(threshold > 0.0)) return c;
    std::vector<int> tops;  // the top row of each run above the threshold
    std::vector<double> heights;
    for (int i = 0; i < RECORDED_ROWS;) {
        if (power[static_cast<size_t>(i)] < threshold) {
            ++i;
            continue;
        }
        int top = i;
        for (; i < RECORDED_ROWS && power[static_cast<size_t>(i)] >= threshold; ++i)
            if (power[static_cast<size_t>(i)] > power[static_cast<size_t>(top)]) top = i;
        tops.push_back(top + 1);
        heights.push_back(power[static_cast<size_t>(top)]);
    }
    if (tops.empty()) return c;
    // A spike far steeper than any complex is no beat: it would take a
    // beat's place beside it, or cut the next one's PR interval short.
    const double artefact = ARTEFACT_RATIO * quantile_of(heights, 0.5);
    std::vector<int>& peaks = c.peaks;
    for (size_t k = 0; k < tops.size(); ++k) {
        const int row = tops[k];
        if (heights[k] > artefact) continue;
        if (!peaks.empty() && row - peaks.back() < COMPLEX_GAP) {
            if (heights[k] > power[static_cast<size_t>(peaks.back() - 1)]) peaks.back() = row;
        } else {
            peaks.push_back(row);
        }
    }
    return c;
}

// The complex's onset: the last row before its peak where the slope power
// is down to ONSET_SHARE of the peak's (or near the record's floor).
int onset_of(const Complexes& c, int peak, int earliest) {
    const double peak_power = c.power[static_cast<size_t>(peak - 1)];
    const double below = std::max(ONSET_SHARE * peak_power, ONSET_ABOVE_FLOOR * c.floor);
    int row = peak;
    while (row > earliest && c.power[static_cast<size_t>(row - 1)] > below) --row;
    return row;
}

}  // namespace

std::vector<int> complex_peaks(const std::array<std::vector<double>, LEADS>& leads) {
    std::vector<double> p(RECORDED_ROWS, 0.0);
    for (const std::vector<double>& x : leads) {
        if (x.size() != p.size()) continue;
        for (size_t i = 1; i + 1 < x.size(); ++i) p[i] += (x[i + 1] - x[i - 1]) * (x[i + 1] - x[i - 1]);
    }
    return find_complexes(smoothed(p)).peaks;
}

std::vector<FlatStretch> isoelectric_stretches(const RecordingState& rec) {
    const Complexes complexes = find_complexes(slope_power(rec));
    const std::vector<int>& peaks = complexes.peaks;
    std::vector<FlatStretch> found;
    if (peaks.size() < 2) return found;
    std::vector<double> intervals;
    for (size_t b = 1; b < peaks.size(); ++b) intervals.push_back(peaks[b] - peaks[b - 1]);
    const double usual = quantile_of(intervals, 0.5);
    int last_beat = 0;  // the last complex not premature
    for (size_t b = 0; b < peaks.size(); ++b) {
        // A premature complex follows the last beat's T wave closely: what
        // lies before it is no isoelectric line. Counted from the last beat
        // that was not, so that the one after it (or after a spike) is not.
        if (last_beat > 0 && peaks[b] - last_beat < PREMATURE * usual) continue;
        last_beat = peaks[b];
        const int earliest = b > 0 ? (peaks[b - 1] + peaks[b]) / 2 : 1;
        const int onset = onset_of(complexes, peaks[b], earliest);
        const int first = std::max(earliest, onset - PR_REACH), last = onset - FLAT_WINDOW;
        if (last < first) continue;
        found.push_back(flattest(rec, first, last));
    }
    if (found.empty()) return found;
    std::vector<double> v;
    for (const FlatStretch& s : found) v.push_back(s.variation);
    const double limit = std::max(FLAT_LIMIT * quantile_of(v, 0.5), FLAT_FLOOR * FLAT_FLOOR);
    std::erase_if(found, [&](const FlatStretch& s) { return s.variation > limit; });
    return found;
}

bool level_beats(RecordingState& rec) {
    const std::vector<FlatStretch> stretches = isoelectric_stretches(rec);
    if (stretches.size() < 2) return false;
    std::vector<double> t, y(stretches.size());
    for (const FlatStretch& s : stretches) t.push_back(s.first + (FLAT_WINDOW - 1) / 2.0);
    for (int channel = 1; channel <= CHANNELS; ++channel) {
        for (size_t k = 0; k < stretches.size(); ++k) {
            double sum = 0.0;
            for (int row = stretches[k].first; row < stretches[k].first + FLAT_WINDOW; ++row) sum += rec.SAMPLES(channel, row);
            y[k] = sum / FLAT_WINDOW;
        }
        const std::vector<double> level = spline_rows(t, y);
        for (int row = 1; row <= RECORDED_ROWS; ++row)
            rec.SAMPLES(channel, row) = rounded(rec.SAMPLES(channel, row) - level[static_cast<size_t>(row - 1)]);
    }
    return true;
}

void condition(RecordingState& rec, const Options& o) {
    if (!o.any()) return;
    const bool by_beat = o.baseline && o.beat_level;
    std::vector<double> x(RECORDED_ROWS);
    const auto each_channel = [&](const auto& work) {
        for (int channel = 1; channel <= CHANNELS; ++channel) {
            for (int row = 1; row <= RECORDED_ROWS; ++row) x[row - 1] = rec.SAMPLES(channel, row);
            work(std::span<double>(x));
            for (int row = 1; row <= RECORDED_ROWS; ++row) rec.SAMPLES(channel, row) = rounded(x[row - 1]);
        }
    };
    each_channel([&](std::span<double> s) { filter(s, o, !by_beat); });
    // Without complexes to level by, the running medians' level.
    if (by_beat && !level_beats(rec)) each_channel(take_level);
}

}  // namespace atmap::conditioning
