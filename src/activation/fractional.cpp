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

double fractional_position(const RecordingState& rec, int32_t t, int lead, int32_t position, int half) {
    if (position == 0) return std::numeric_limits<double>::quiet_NaN();
    half = std::min({half, MAX_HALF, position - FIRST_POSITION, LAST_POSITION - position});
    if (half < 1) return position;
    const int channel = lead + LEAD_CHANNEL_OFFSET;
    auto w = [&](int i) { return static_cast<double>(rec.SAMPLES(channel, t - AT_BEFORE + i)); };
    double d[2 * MAX_HALF + 1];
    for (int u = -half; u <= half; ++u) {
        const int i = position + u;
        d[u + half] = five_point_difference(w(i - 2), w(i - 1), w(i + 1), w(i + 2));
    }
    return position + parabola_offset(d, half, half);
}

}  // namespace atmap::activation
