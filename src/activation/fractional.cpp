// The parabola fit: over u = -h..h, least squares of a + b u + c u^2 with
// symmetric abscissae gives b = sum(u d) / sum(u^2) and c = sum((u^2 - m) d)
// / sum((u^2 - m)^2) with m the mean of u^2; the minimum is at -b / 2c.
#include "activation/fractional.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "activation/window.hpp"

namespace atmap::activation {

namespace {

constexpr int MAX_HALF = 8;
constexpr double TROUGH_FRACTION = 1.0;  // fit half width per sample of the trough's half width at half depth
constexpr int DEFAULT_HALF = 2;           // where the trough has no depth to measure
constexpr int CUBIC_HALF = 3;             // a cubic from this half width on

// std::lround's result (halves away from zero) without its call, for the
// small values here; lround itself beyond them.
int nearest_int(double x) {
    if (!(std::fabs(x) < 1e9)) return static_cast<int>(std::lround(x));
    int r = static_cast<int>(x);  // toward zero; x - r is exact
    const double f = x - r;
    if (f >= 0.5) ++r;
    else if (f <= -0.5) --r;
    return r;
}

// The parts of the parabola's fit that depend on the half width alone,
// formed as the fit forms them (the same sums in the same order, so the
// same bits), once for every half width a fit takes.
struct ParabolaTerms {
    double su2 = 0.0, sq = 0.0;
    double q[2 * MAX_HALF + 1] = {};  // u^2 - mean(u^2), index u + half
};

constexpr std::array<ParabolaTerms, MAX_HALF + 1> make_parabola_terms() {
    std::array<ParabolaTerms, MAX_HALF + 1> all{};
    for (int half = 1; half <= MAX_HALF; ++half) {
        ParabolaTerms& t = all[static_cast<size_t>(half)];
        double mean_u2 = 0.0;
        for (int u = -half; u <= half; ++u) mean_u2 += u * u;
        mean_u2 /= 2 * half + 1;
        for (int u = -half; u <= half; ++u) {
            const double q = u * u - mean_u2;
            t.q[u + half] = q;
            t.su2 += u * u;
            t.sq += q * q;
        }
    }
    return all;
}

// Worked out by the compiler: each operation rounds to the nearest double
// there as at run time (no contraction), so the same bits.
constexpr std::array<ParabolaTerms, MAX_HALF + 1> PARABOLA_TERMS = make_parabola_terms();

double parabola_vertex(double b, double c) {
    if (!(c > 0.0)) return 0.0;
    return std::clamp(-b / (2.0 * c), -1.0, 1.0);
}

}  // namespace

double parabola_offset(const double* d, int centre, int half) {
    if (half >= 1 && half <= MAX_HALF) {
        const ParabolaTerms& t = PARABOLA_TERMS[static_cast<size_t>(half)];
        double sud = 0.0, sqd = 0.0;
        for (int u = -half; u <= half; ++u) {
            const double v = d[centre + u];
            sud += u * v;
            sqd += t.q[u + half] * v;
        }
        return parabola_vertex(sud / t.su2, sqd / t.sq);
    }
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
    return parabola_vertex(sud / su2, sqd / sq);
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

namespace {

[[gnu::always_inline]] inline int fit_half_width(double half_depth_width) {
    return std::clamp(nearest_int(TROUGH_FRACTION * half_depth_width), 1, MAX_HALF);
}

}  // namespace

int trough_fit_half_width(double half_depth_width) { return fit_half_width(half_depth_width); }

namespace {

// A lead's five-point differences in one beat's window, each worked out
// once, as a fit asks for them: the positions known are always one run,
// widened to each new one. The samples are integers, so the difference is
// exact in integers and the same double as worked out in doubles.
class Differences {
public:
    Differences(const RecordingState& rec, int32_t t, int channel, int32_t position)
        : row0_(&rec.samples[0][channel - 1] + static_cast<ptrdiff_t>(t - AT_BEFORE - 1) * CHANNELS),
          lo_(position), hi_(position - 1) {}

    double operator()(int i) {
        for (; lo_ > i; --lo_) v_[lo_ - 1] = at(lo_ - 1);
        for (; hi_ < i; ++hi_) v_[hi_ + 1] = at(hi_ + 1);
        return v_[i];
    }

    // How far the difference stays below half its value at `position`,
    // walking by `step` (+1 or -1) up to `limit`: samples, interpolated at
    // the crossing. The walk starts inside the kept run, so a difference
    // not kept yet is the next one beside it.
    double reach(int position, int step, int limit) {
        const double level = (*this)(position) / 2.0;
        double previous = v_[position];
        for (int i = position + step; i != limit + step; i += step) {
            double v;
            if (i >= lo_ && i <= hi_) {
                v = v_[i];
            } else {
                v = at(i);
                v_[i] = v;
                (step < 0 ? lo_ : hi_) = i;
            }
            if (v >= level) return std::abs(i - position) - (v - level) / (v - previous);
            previous = v;
        }
        return std::abs(limit - position);
    }

private:
    double at(int i) const {
        const auto w = [&](int k) { return int32_t{row0_[static_cast<ptrdiff_t>(k) * CHANNELS]}; };
        return static_cast<double>(five_point_difference(w(i - 2), w(i - 1), w(i + 1), w(i + 2)));
    }
    const int16_t* row0_;  // position 0 of the window
    int lo_, hi_;
    double v_[AT_WINDOW_LENGTH + 1];
};

// The same differences taken from a beat's differences of every lead
// (BeatDifferences), all worked out already.
class KeptDifferences {
public:
    KeptDifferences(const BeatDifferences& all, int lead) : column_(&all.at[0][lead - 1]) {}

    double operator()(int i) const { return column_[static_cast<ptrdiff_t>(i - FIRST_POSITION) * LEADS]; }

    // As Differences::reach, the walk in integers: a difference v is at or
    // above half the depth d exactly when 2 v >= d, and the crossing takes
    // the same doubles.
    double reach(int position, int step, int limit) const {
        const int16_t* at = column_ + static_cast<ptrdiff_t>(position - FIRST_POSITION) * LEADS;
        const ptrdiff_t stride = static_cast<ptrdiff_t>(step) * LEADS;
        const int depth = *at;
        const double level = depth / 2.0;
        int previous = depth;
        for (int i = position + step; i != limit + step; i += step) {
            at += stride;
            const int v = *at;
            if (2 * v >= depth) return std::abs(i - position) - (v - level) / static_cast<double>(v - previous);
            previous = v;
        }
        return std::abs(limit - position);
    }

private:
    const int16_t* column_;  // the lead's difference at FIRST_POSITION
};

// parabola_offset over the differences diff gives at centre - H .. centre +
// H, read where they are: the same sums in the same order, the terms
// known to the compiler.
template <int H, class Diff>
double parabola_at(Diff& diff, int centre) {
    constexpr const ParabolaTerms& t = PARABOLA_TERMS[H];
    double sud = 0.0, sqd = 0.0;
#pragma GCC unroll 5
    for (int u = -H; u <= H; ++u) {
        const double v = diff(centre + u);
        sud += u * v;
        sqd += t.q[u + H] * v;
    }
    return parabola_vertex(sud / t.su2, sqd / t.sq);
}

// The trough's own fit: its half width from the trough's width at half
// depth; from CUBIC_HALF on a cubic, allowed as far as half the fit's
// reach, and fitted again around the sample nearest its minimum when that is
// not the start (a noisy broad trough's lowest sample is often not the
// nearest to its minimum).
template <class Diff>
double trough_position(Diff& diff, int32_t position) {
    const auto room = [](int p) { return std::min(p - FIRST_POSITION, LAST_POSITION - p); };
    int half = DEFAULT_HALF;
    if (diff(position) < 0.0)
        half = fit_half_width((diff.reach(position, -1, FIRST_POSITION) +
                              diff.reach(position, +1, LAST_POSITION)) / 2.0);
    double d[2 * MAX_HALF + 1];
    int centre = position;
    for (int pass = 0;; ++pass) {
        const int h = std::min(half, room(centre));
        if (h < 1) return centre;
        static_assert(CUBIC_HALF == 3);
        if (h == 1) return centre + parabola_at<1>(diff, centre);
        if (h == 2) return centre + parabola_at<2>(diff, centre);
        for (int u = -h; u <= h; ++u) d[u + h] = diff(centre + u);
        const double offset = cubic_offset(d, h, h, h / 2.0);
        const int nearest = centre + nearest_int(offset);
        if (pass == 1 || nearest == centre || room(nearest) < CUBIC_HALF) return centre + offset;
        centre = nearest;
    }
}

// The fit for a lead whose differences `diff` gives, its integer position
// inside the search.
template <class Diff>
double fitted_position(Diff& diff, int32_t position, int half, int room) {
    if (half == TROUGH_HALF_WIDTH) return trough_position(diff, position);
    half = std::min({half, MAX_HALF, room});
    double d[2 * MAX_HALF + 1];
    for (int u = -half; u <= half; ++u) d[u + half] = diff(position + u);
    return position + parabola_offset(d, half, half);
}

}  // namespace

double fractional_position(const RecordingState& rec, int32_t t, int lead, int32_t position, int half) {
    if (position == 0) return std::numeric_limits<double>::quiet_NaN();
    const int room = std::min(position - FIRST_POSITION, LAST_POSITION - position);
    if (room < 1) return position;
    Differences differences(rec, t, lead + LEAD_CHANNEL_OFFSET, position);
    return fitted_position(differences, position, half, room);
}

double fractional_position(const BeatDifferences& differences, int lead, int32_t position, int half) {
    if (position == 0) return std::numeric_limits<double>::quiet_NaN();
    const int room = std::min(position - FIRST_POSITION, LAST_POSITION - position);
    if (room < 1) return position;
    KeptDifferences kept(differences, lead);
    return fitted_position(kept, position, half, room);
}

}  // namespace atmap::activation
