// The smoothed slope at i is sum(u x[i+u]) / sum(u^2) over u = -s..s. The
// noise is judged from the second differences, which a T wave hardly
// moves: their median absolute value is 0.6745 sqrt(6) sigma for white
// noise of deviation sigma, and the smoothed slope's deviation is then
// sigma / sqrt(sum(u^2)). Quantisation alone is taken as sigma 0.5.
#include "activation/recovery.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <vector>

namespace atmap::activation {

namespace {

constexpr double LEAST_NOISE = 0.5;  // sample units: the rounding of a clean recording
constexpr double MAD_OF_SECOND_DIFFERENCE = 0.6744897501960817 * 2.449489742783178;  // per unit sigma

double sum_of_squares(int half) { return half * (half + 1.0) * (2.0 * half + 1.0) / 3.0; }

double noise_deviation(std::span<const double> x, int first, int last) {
    std::vector<double> d;
    for (int i = first; i <= last; ++i) d.push_back(std::abs(x[i + 1] - 2.0 * x[i] + x[i - 1]));
    if (d.empty()) return LEAST_NOISE;
    const auto mid = d.begin() + static_cast<long>(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    return std::max(*mid / MAD_OF_SECOND_DIFFERENCE, LEAST_NOISE);
}

// The maximum of the least-squares cubic through y[-h..h] (y points at the
// centre), as an offset within [-h/2, h/2]; 0 when there is none. The cubic
// term takes up the slope's skew on either side of the T wave's upstroke,
// which would pull a parabola's vertex towards the longer flank.
double maximum_offset(const double* y, int h) {
    double s2 = 0.0, s4 = 0.0, s6 = 0.0, sy1 = 0.0, sy3 = 0.0;
    const double mean_u2 = sum_of_squares(h) / (2 * h + 1);
    double sq = 0.0, sqy = 0.0;
    for (int u = -h; u <= h; ++u) {
        const double u2 = static_cast<double>(u) * u;
        s2 += u2;
        s4 += u2 * u2;
        s6 += u2 * u2 * u2;
        sy1 += u * y[u];
        sy3 += u * u2 * y[u];
        sq += (u2 - mean_u2) * (u2 - mean_u2);
        sqy += (u2 - mean_u2) * y[u];
    }
    const double det = s2 * s6 - s4 * s4;
    const double b = (sy1 * s6 - sy3 * s4) / det;  // y = a + b u + c u^2 + d u^3
    const double d = (s2 * sy3 - s4 * sy1) / det;
    const double c = sqy / sq;
    // Roots of the derivative b + 2c u + 3d u^2; the maximum has 2c + 6d u < 0.
    double at;
    if (std::abs(d) < 1e-12 * std::abs(c)) {
        if (!(c < 0.0)) return 0.0;
        at = -b / (2.0 * c);
    } else {
        const double disc = c * c - 3.0 * b * d;
        if (disc < 0.0) return 0.0;
        at = (-c - std::sqrt(disc)) / (3.0 * d);  // the root where 2c + 6d u = -2 sqrt(disc) < 0
    }
    return std::clamp(at, -h / 2.0, h / 2.0);
}

}  // namespace

SteepestUpstroke steepest_upstroke(std::span<const double> x, int first, int last, const UpstrokeFit& fit) {
    const int s = fit.slope_half, h = fit.peak_half;
    assert(first - s - h >= 0 && last + s + h < static_cast<int>(x.size()));
    if (last < first) return {};
    const int from = first - h, to = last + h;
    std::vector<double> slope(static_cast<size_t>(to - from + 1));
    const double norm = sum_of_squares(s);
    for (int i = from; i <= to; ++i) {
        double sum = 0.0;
        for (int u = 1; u <= s; ++u) sum += u * (x[i + u] - x[i - u]);
        slope[static_cast<size_t>(i - from)] = sum / norm;
    }
    int peak = first;
    for (int i = first + 1; i <= last; ++i)
        if (slope[static_cast<size_t>(i - from)] > slope[static_cast<size_t>(peak - from)]) peak = i;
    const double largest = slope[static_cast<size_t>(peak - from)];
    if (!(largest > CLEAR_SLOPE * noise_deviation(x, first, last) / std::sqrt(norm))) return {};
    if (peak == first || peak == last) return {Upstroke::AtEdge, 0.0};
    return {Upstroke::Found, peak + maximum_offset(&slope[static_cast<size_t>(peak - from)], h)};
}

RecoveryTime recovery_time(const RecordingState& rec, int32_t t, int lead, std::optional<double> activation,
                           std::optional<int32_t> next_beat, const UpstrokeFit& fit) {
    const int margin = fit.slope_half + fit.peak_half;
    const double start = t + activation.value_or(0.0);
    int first = static_cast<int>(std::ceil(start + RT_WINDOW_START));
    int last = static_cast<int>(std::floor(start + RT_WINDOW_END));
    if (next_beat) last = std::min(last, *next_beat - RT_BEFORE_NEXT);
    first = std::max(first, 1 + margin);
    last = std::min(last, RECORDED_ROWS - margin);
    if (last < first) return {};
    // Rows first - margin .. last + margin as x[0..], so row r is x[r - first + margin].
    const int offset = first - margin;
    std::vector<double> x(static_cast<size_t>(last - first + 2 * margin + 1));
    const int channel = lead + LEAD_CHANNEL_OFFSET;
    for (size_t k = 0; k < x.size(); ++k) x[k] = rec.SAMPLES(channel, offset + static_cast<int>(k));
    const SteepestUpstroke u = steepest_upstroke(x, margin, last - offset, fit);
    if (u.kind != Upstroke::Found) return {u.kind, 0.0};
    return {Upstroke::Found, offset + u.at - t};
}

}  // namespace atmap::activation
