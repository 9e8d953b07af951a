#include "activation/fiducials.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/constants.hpp"

namespace atmap::activation {

namespace {

double sample(const RecordingState& rec, int lead, int row) { return rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row); }

// The first row of the flattest FLAT_SPAN rows starting in [from, to]: the
// least sum over the leads of their squared sample-to-sample changes.
int flattest(const RecordingState& rec, int from, int to) {
    std::vector<double> change(static_cast<size_t>(to - from + FLAT_SPAN), 0.0);
    for (size_t k = 0; k < change.size(); ++k) {
        const int row = from + static_cast<int>(k);
        for (int lead = 1; lead <= LEADS; ++lead) {
            const double d = sample(rec, lead, row + 1) - sample(rec, lead, row);
            change[k] += d * d;
        }
    }
    double sum = 0.0;
    for (int k = 0; k < FLAT_SPAN - 1; ++k) sum += change[static_cast<size_t>(k)];
    int best = from;
    double least = sum;
    for (int row = from + 1; row <= to; ++row) {
        const auto k = static_cast<size_t>(row - from);
        sum += change[k + FLAT_SPAN - 2] - change[k - 1];
        if (sum < least) {
            least = sum;
            best = row;
        }
    }
    return best;
}

struct Level {
    double centre = 0.0;                // the span's middle row
    std::array<double, LEADS> value{};  // each lead's mean over the span
    double noise_power = 0.0;           // per lead, from the second differences
};

// The isoelectric level before the beat at row t, or none where the span leaves the recording.
std::optional<Level> isoelectric(const RecordingState& rec, int32_t t) {
    const int from = t - ISOELECTRIC_FROM, to = t - ISOELECTRIC_TO - FLAT_SPAN;
    if (from < 2 || to + FLAT_SPAN > RECORDED_ROWS) return std::nullopt;
    const int first = flattest(rec, from, to);
    Level level;
    level.centre = first + (FLAT_SPAN - 1) / 2.0;
    double d2 = 0.0;
    for (int lead = 1; lead <= LEADS; ++lead) {
        double sum = 0.0;
        for (int row = first; row < first + FLAT_SPAN; ++row) {
            sum += sample(rec, lead, row);
            const double d = sample(rec, lead, row + 1) - 2.0 * sample(rec, lead, row) + sample(rec, lead, row - 1);
            d2 += d * d;
        }
        level.value[static_cast<size_t>(lead - 1)] = sum / FLAT_SPAN;
    }
    // A second difference of white noise has six times its variance.
    level.noise_power = d2 / (6.0 * FLAT_SPAN * LEADS);
    return level;
}

// Where `rms` (index k is row base + k), going from index `peak` by `step`
// (+1 or -1), falls below `level` and stays below it for QUIET samples (a
// notch inside the wave is no end of it), interpolated; none if it never does.
std::optional<double> crossing(const std::vector<double>& rms, int peak, int step, double level, int base) {
    const auto n = static_cast<int>(rms.size());
    for (int k = peak + step; k >= 0 && k < n; k += step) {
        if (rms[static_cast<size_t>(k)] >= level) continue;
        bool quiet = true;
        for (int q = 1; q < QUIET && quiet; ++q) {
            const int i = k + q * step;
            quiet = i < 0 || i >= n || rms[static_cast<size_t>(i)] < level;
        }
        if (!quiet) continue;
        const double prev = rms[static_cast<size_t>(k - step)], v = rms[static_cast<size_t>(k)];
        const double f = (prev - level) / (prev - v);
        return base + (k - step) + step * f;
    }
    return std::nullopt;
}

int largest(const std::vector<double>& v, int from, int to) {
    int best = from;
    for (int k = from + 1; k <= to; ++k)
        if (v[static_cast<size_t>(k)] > v[static_cast<size_t>(best)]) best = k;
    return best;
}

// Each lead's sum of `count` rows of deviations (LEADS to a row), over the
// rows in order, the leads side by side in vectors; the clones give the same bits.
#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void lead_sums(const double* rows, size_t count, std::array<double, LEADS>& sum) {
    double s[LEADS] = {};
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < LEADS; ++j) s[j] += rows[i * LEADS + j];
    std::copy_n(s, LEADS, sum.data());
}

}  // namespace

Fiducials beat_fiducials(const RecordingState& rec, int32_t t, std::optional<int32_t> next_beat) {
    const std::optional<Level> before = isoelectric(rec, t);
    if (!before) return {};
    const std::optional<Level> after = next_beat ? isoelectric(rec, *next_beat) : std::nullopt;
    const int base = t - QRS_SEARCH - 1;
    if (base < 1) return {};
    const int end = std::min({t + T_LAST, next_beat ? *next_beat - T_BEFORE_NEXT : t + T_LAST, RECORDED_ROWS});
    if (end <= t + QRS_SEARCH) return {};
    // Each lead's deviation from its baseline, row by row.
    const auto rows = static_cast<size_t>(end - base + 1);
    std::vector<double> deviation(rows * LEADS);
    for (int row = base; row <= end; ++row) {
        const double f = after ? (row - before->centre) / (after->centre - before->centre) : 0.0;
        for (size_t j = 0; j < LEADS; ++j) {
            const double baseline = after ? before->value[j] + f * (after->value[j] - before->value[j]) : before->value[j];
            deviation[static_cast<size_t>(row - base) * LEADS + j] = sample(rec, static_cast<int>(j) + 1, row) - baseline;
        }
    }
    // The RMS of the deviations each averaged over +-half rows (which keeps a
    // straight flank where it is), less the power of the noise left in them.
    const auto rms_of = [&](int half) {
        std::vector<double> out(rows, 0.0);
        const double noise = before->noise_power / (2 * half + 1);
        std::array<double, LEADS> sum{};
        for (size_t k = 0; k < rows; ++k) {
            const size_t lo = k >= static_cast<size_t>(half) ? k - static_cast<size_t>(half) : 0;
            const size_t hi = std::min(rows - 1, k + static_cast<size_t>(half));
            lead_sums(deviation.data() + lo * LEADS, hi - lo + 1, sum);
            double power = 0.0;
            for (size_t j = 0; j < LEADS; ++j) {
                const double mean = sum[j] / static_cast<double>(hi - lo + 1);
                power += mean * mean;
            }
            out[k] = std::sqrt(std::max(power / LEADS - noise, 0.0));
        }
        return out;
    };
    const std::vector<double> qrs = rms_of(QRS_SMOOTH);
    Fiducials out;
    const int centre = t - base;
    const int peak = largest(qrs, centre - QRS_SEARCH, centre + QRS_SEARCH);
    const double level = QRS_LEVEL * qrs[static_cast<size_t>(peak)];
    if (!(level > 0.0)) return {};
    const auto onset = crossing(qrs, peak, -1, level, base);
    const auto qrs_end = crossing(qrs, peak, +1, level, base);
    if (onset) out.qrs_onset = *onset - t;
    if (!qrs_end) return out;
    out.qrs_end = *qrs_end - t;
    const int from = static_cast<int>(std::ceil(*qrs_end)) + T_FROM - base;
    int to = static_cast<int>(rows) - 1;
    // Another QRS after this one (an ectopic beat the table left out): the
    // leads' slopes, steep in any QRS, shallow in a T wave.
    const auto slope = [&](int k) {
        double sum = 0.0;
        for (size_t j = 0; j < LEADS; ++j) {
            const double d = (deviation[static_cast<size_t>(k + 2) * LEADS + j] - deviation[static_cast<size_t>(k - 2) * LEADS + j]) / 4.0;
            sum += d * d;
        }
        return std::sqrt(sum / LEADS);
    };
    double steepest = 0.0;
    for (int k = std::max(2, centre - QRS_SEARCH); k <= std::min(static_cast<int>(rows) - 3, centre + QRS_SEARCH); ++k)
        steepest = std::max(steepest, slope(k));
    for (int k = from; k <= std::min(to, static_cast<int>(rows) - 3); ++k)
        if (slope(k) > ANOTHER_QRS * steepest) {
            out.another_qrs = base + k - t;
            to = k - QRS_SEARCH;  // the T wave's search ends before its onset
            break;
        }
    // The T wave's end needs the baseline under it: a line to the next beat's level, near enough to be straight.
    if (!after || *next_beat - t > T_BASELINE_SPAN) return out;
    const std::vector<double> tw = rms_of(T_SMOOTH);
    if (to <= from) return out;
    const int t_peak = largest(tw, from, to);
    if (t_peak == to) return out;  // still rising where the search ends
    if (const auto t_end = crossing(tw, t_peak, +1, T_END_LEVEL * tw[static_cast<size_t>(t_peak)], base)) out.t_end = *t_end - t;
    return out;
}

}  // namespace atmap::activation
