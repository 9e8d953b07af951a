// The parabola fit: over u = -h..h, least squares of a + b u + c u^2 with
// symmetric abscissae gives b = sum(u d) / sum(u^2) and c = sum((u^2 - m) d)
// / sum((u^2 - m)^2) with m the mean of u^2; the minimum is at -b / 2c.
#include "activation/fractional.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "activation/window.hpp"

namespace atmap::activation {

namespace {

constexpr int MAX_HALF = 8;
constexpr double TROUGH_FRACTION = 1.0;  // fit half width per sample of the trough's half width at half depth
constexpr int DEFAULT_HALF = 2;           // where the trough has no depth to measure
constexpr int CUBIC_HALF = 3;             // a cubic from this half width on

// How far the difference d(i) stays below half its value at `position`,
// walking by `step` (+1 or -1) up to `limit`: samples, interpolated at the crossing.
template <class D>
double half_depth_reach(const D& d, int position, int step, int limit) {
    const double level = d(position) / 2.0;
    double previous = d(position);
    for (int i = position + step; i != limit + step; i += step) {
        const double v = d(i);
        if (v >= level) return std::abs(i - position) - (v - level) / (v - previous);
        previous = v;
    }
    return std::abs(limit - position);
}

}  // namespace

double parabola_offset(const double* d, int centre, int half) {
    double mean_u2 = 0.0;
    for (int u = -half; u <= half; ++u) mean_u2 += u * u;
    mean_u2 /= 2 * half + 1;
    double su2 = 0.0, sud = 0.0, sq = 0.0, sqd = 0.0;
    for (int u = -half; u <= half; ++u) {
        const double v = d[centre + u];
        const double q = u * u - mean_u2;
        su2 += u * u;
        sud += u * v;
        sq += q * q;
        sqd += q * v;
    }
    const double b = sud / su2;
    const double c = sqd / sq;
    if (!(c > 0.0)) return 0.0;
    return std::clamp(-b / (2.0 * c), -1.0, 1.0);
}

namespace {

// The local minimum of the least-squares cubic through d[centre - half ..
// centre + half], as an offset from centre: a skewed trough (a broad R wave
// then a smaller S wave) pulls a parabola's vertex off, a cubic follows it.
// The parabola's vertex where the cubic has no minimum.
double cubic_offset(const double* d, int centre, int half, double limit) {
    double n = 0, s2 = 0, s4 = 0, s6 = 0, sv = 0, suv = 0, su2v = 0, su3v = 0;
    for (int u = -half; u <= half; ++u) {
        const double v = d[centre + u], u2 = u * u;
        n += 1;
        s2 += u2;
        s4 += u2 * u2;
        s6 += u2 * u2 * u2;
        sv += v;
        suv += u * v;
        su2v += u2 * v;
        su3v += u2 * u * v;
    }
    // Even and odd parts apart: a + c u^2 and b u + e u^3.
    const double c = (n * su2v - s2 * sv) / (n * s4 - s2 * s2);
    const double odd = s2 * s6 - s4 * s4;
    const double b = (s6 * suv - s4 * su3v) / odd;
    const double e = (s2 * su3v - s4 * suv) / odd;
    const double disc = c * c - 3.0 * e * b;
    if (!(c > 0.0) || disc < 0.0) return parabola_offset(d, centre, half);
    return std::clamp(-b / (c + std::sqrt(disc)), -limit, limit);
}

}  // namespace

int trough_fit_half_width(double half_depth_width) {
    return std::clamp(static_cast<int>(std::lround(TROUGH_FRACTION * half_depth_width)), 1, MAX_HALF);
}

namespace {

// The trough's own fit: its half width from the trough's width at half
// depth; from CUBIC_HALF on a cubic, allowed as far as half the fit's
// reach, and fitted again around the sample nearest its minimum when that is
// not the start (a noisy broad trough's lowest sample is often not the
// nearest to its minimum).
template <class D>
double trough_position(const D& diff, int32_t position) {
    const auto room = [](int p) { return std::min(p - FIRST_POSITION, LAST_POSITION - p); };
    int half = DEFAULT_HALF;
    if (diff(position) < 0.0)
        half = trough_fit_half_width((half_depth_reach(diff, position, -1, FIRST_POSITION) +
                                      half_depth_reach(diff, position, +1, LAST_POSITION)) / 2.0);
    double d[2 * MAX_HALF + 1];
    int centre = position;
    for (int pass = 0;; ++pass) {
        const int h = std::min(half, room(centre));
        if (h < 1) return centre;
        for (int u = -h; u <= h; ++u) d[u + h] = diff(centre + u);
        if (h < CUBIC_HALF) return centre + parabola_offset(d, h, h);
        const double offset = cubic_offset(d, h, h, h / 2.0);
        const int nearest = centre + static_cast<int>(std::lround(offset));
        if (pass == 1 || nearest == centre || room(nearest) < CUBIC_HALF) return centre + offset;
        centre = nearest;
    }
}

}  // namespace

double fractional_position(const RecordingState& rec, int32_t t, int lead, int32_t position, int half) {
    if (position == 0) return std::numeric_limits<double>::quiet_NaN();
    const int room = std::min(position - FIRST_POSITION, LAST_POSITION - position);
    if (room < 1) return position;
    const int channel = lead + LEAD_CHANNEL_OFFSET;
    auto w = [&](int i) { return static_cast<double>(rec.SAMPLES(channel, t - AT_BEFORE + i)); };
    auto diff = [&](int i) { return five_point_difference(w(i - 2), w(i - 1), w(i + 1), w(i + 2)); };
    if (half == TROUGH_HALF_WIDTH) return trough_position(diff, position);
    half = std::min({half, MAX_HALF, room});
    double d[2 * MAX_HALF + 1];
    for (int u = -half; u <= half; ++u) d[u + half] = diff(position + u);
    return position + parabola_offset(d, half, half);
}

}  // namespace atmap::activation
