// The smoothed slope at i is sum(u x[i+u]) / sum(u^2) over u = -s..s. The
// noise is judged from the second differences, which a T wave hardly
// moves: their median absolute value is 0.6745 sqrt(6) sigma for white
// noise of deviation sigma, and the smoothed slope's deviation is then
// sigma / sqrt(sum(u^2)). Quantisation alone is taken as sigma 0.5.
#include "activation/recovery.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace atmap::activation {

namespace {

constexpr double LEAST_NOISE = 0.5;  // sample units: the rounding of a clean recording
constexpr double MAD_OF_SECOND_DIFFERENCE = 0.6744897501960817 * 2.449489742783178;  // per unit sigma

double sum_of_squares(int half) { return half * (half + 1.0) * (2.0 * half + 1.0) / 3.0; }

// The value of rank n / 2 (from 0) of the n second differences' magnitudes.
// A beat's samples are whole numbers, and so, mostly small, are these: they
// are counted then, and the rank read from the counts; any other value
// (a lead's mean T wave, a steep stretch) leaves the selection to
// nth_element. Either way the same value.
constexpr int COUNTED = 256;

double median_second_difference(std::span<const double> x, int first, int last) {
    const int n = last - first + 1;
    std::array<uint16_t, COUNTED> count{};
    int i = first;
    for (; i <= last; ++i) {
        const double d = std::abs(x[i + 1] - 2.0 * x[i] + x[i - 1]);
        if (!(d < COUNTED) || n > UINT16_MAX) break;
        const auto whole = static_cast<int>(d);
        if (whole != d) break;
        ++count[static_cast<size_t>(whole)];
    }
    if (i > last) {
        for (int v = 0, below = 0;; ++v) {
            below += count[static_cast<size_t>(v)];
            if (below > n / 2) return v;
        }
    }
    std::vector<double> d;
    for (i = first; i <= last; ++i) d.push_back(std::abs(x[i + 1] - 2.0 * x[i] + x[i - 1]));
    const auto mid = d.begin() + static_cast<long>(d.size() / 2);
    std::nth_element(d.begin(), mid, d.end());
    return *mid;
}

double noise_deviation(std::span<const double> x, int first, int last) {
    if (last < first) return LEAST_NOISE;
    return std::max(median_second_difference(x, first, last) / MAD_OF_SECOND_DIFFERENCE, LEAST_NOISE);
}

using Polynomial = std::array<double, MAX_DEGREE + 1>;  // coefficients, lowest first; unused ones 0

// The normal equations' matrix of the fit of degree `degree` over u = k / h,
// k = -h..h: sums of powers of u, the same for every window of that half
// width. Formed in the order the fit forms them, so the bits are the same.
using NormalMatrix = std::array<std::array<double, MAX_DEGREE + 1>, MAX_DEGREE + 1>;

NormalMatrix normal_matrix(int h, int degree) {
    const int n = degree + 1;
    NormalMatrix a{};
    for (int k = -h; k <= h; ++k) {
        const double u = static_cast<double>(k) / h;
        double p[2 * MAX_DEGREE + 1];
        p[0] = 1.0;
        for (int e = 1; e < 2 * n - 1; ++e) p[e] = p[e - 1] * u;
        for (int r = 0; r < n; ++r)
            for (int q = 0; q < n; ++q) a[static_cast<size_t>(r)][static_cast<size_t>(q)] += p[r + q];
    }
    return a;
}

// What a fit of half width h needs that no window changes: the powers
// u^0..u^7 of u = k / h for k = -h..h (formed as the fit forms them), the
// normal matrix of each degree, and the grid of quarter samples on which
// the fitted polynomial's steepest rise is sought (the points as stepping
// from -1/2 by 1/4h reaches them, padded with zeros to whole blocks).
constexpr int POWER_LANES = 8;
static_assert(MAX_DEGREE + 1 <= POWER_LANES);
using Powers = std::array<double, POWER_LANES>;
constexpr int GRID_BLOCK = 8;  // grid points whose slopes are taken side by side
constexpr double GRID_FROM = -0.5, GRID_TO = 0.5;  // in u

struct FitTerms {
    std::vector<Powers> powers;  // index k + h
    std::array<NormalMatrix, MAX_DEGREE + 1> matrix{};  // by degree
    std::vector<double> grid;
    size_t grid_points = 0;
};

FitTerms fit_terms(int h) {
    FitTerms t;
    for (int k = -h; k <= h; ++k) {
        const double u = static_cast<double>(k) / h;
        Powers& p = t.powers.emplace_back();
        p[0] = 1.0;
        for (size_t e = 1; e < POWER_LANES; ++e) p[e] = p[e - 1] * u;
    }
    for (int d = 0; d <= MAX_DEGREE; ++d) t.matrix[static_cast<size_t>(d)] = normal_matrix(h, d);
    const double step = 0.25 / h;
    for (double u = GRID_FROM; u <= GRID_TO; u += step) t.grid.push_back(u);
    t.grid_points = t.grid.size();
    t.grid.resize((t.grid_points + GRID_BLOCK - 1) / GRID_BLOCK * GRID_BLOCK, 0.0);
    return t;
}

// The terms of every half width a fit of the default reach takes, made
// once: a recording's recovery times fit some hundred thousand windows.
constexpr int KEPT_HALF = SLOPE_HALF_WIDTH + PEAK_HALF_WIDTH;

const FitTerms& terms_of(int h, std::optional<FitTerms>& other) {
    static const auto kept = [] {
        std::vector<FitTerms> all(KEPT_HALF + 1);
        for (int half = 1; half <= KEPT_HALF; ++half) all[static_cast<size_t>(half)] = fit_terms(half);
        return all;
    }();
    if (h >= 1 && h <= KEPT_HALF) return kept[static_cast<size_t>(h)];
    return other.emplace(fit_terms(h));
}

// rhs[r] = sum over k in order of u_k^r x[k], for every r side by side.
#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void right_hand_side(const Powers* powers, const double* x, int count, double* rhs) {
    double acc[POWER_LANES] = {};
    for (int k = 0; k < count; ++k) {
        const double v = x[k];
        for (size_t r = 0; r < POWER_LANES; ++r) acc[r] += powers[k][r] * v;
    }
    std::copy_n(acc, POWER_LANES, rhs);
}

// The least-squares polynomial of degree `degree` through x[c-h..c+h], as
// coefficients of u = (i - c) / h (scaled so the normal equations stay
// well conditioned for any h).
Polynomial polynomial_fit(std::span<const double> x, int c, int h, int degree, const FitTerms& terms) {
    const int n = degree + 1;
    double a[MAX_DEGREE + 1][MAX_DEGREE + 2] = {};
    const NormalMatrix& m = terms.matrix[static_cast<size_t>(degree)];
    double rhs[POWER_LANES];
    right_hand_side(terms.powers.data(), x.data() + (c - h), 2 * h + 1, rhs);
    for (int r = 0; r < n; ++r) {
        for (int q = 0; q < n; ++q) a[r][q] = m[static_cast<size_t>(r)][static_cast<size_t>(q)];
        a[r][n] = rhs[r];
    }
    for (int i = 0; i < n; ++i) {  // Gauss-Jordan with partial pivoting
        int pivot = i;
        for (int r = i + 1; r < n; ++r)
            if (std::abs(a[r][i]) > std::abs(a[pivot][i])) pivot = r;
        for (int q = 0; q <= n; ++q) std::swap(a[i][q], a[pivot][q]);
        for (int r = 0; r < n; ++r) {
            if (r == i) continue;
            const double f = a[r][i] / a[i][i];
            for (int q = i; q <= n; ++q) a[r][q] -= f * a[i][q];
        }
    }
    Polynomial out{};
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = a[i][n] / a[i][i];
    return out;
}

// FACTOR[order][e]: e (e - 1) ... (e - order + 1), the factor u^e's
// derivative of that order carries; whole numbers, exact in double.
constexpr auto FACTOR = [] {
    std::array<std::array<double, MAX_DEGREE + 1>, 4> f{};
    for (int order = 0; order < 4; ++order)
        for (int e = order; e <= MAX_DEGREE; ++e) {
            double factor = 1.0;
            for (int d = 0; d < order; ++d) factor *= e - d;
            f[static_cast<size_t>(order)][static_cast<size_t>(e)] = factor;
        }
    return f;
}();

// The polynomial's derivative of order `order` (at most 3) at u.
double derivative(const Polynomial& c, int order, double u) {
    double sum = 0.0, power = 1.0;
    for (int e = order; e <= MAX_DEGREE; ++e) {
        sum += c[static_cast<size_t>(e)] * FACTOR[static_cast<size_t>(order)][static_cast<size_t>(e)] * power;
        power *= u;
    }
    return sum;
}

// The first derivative at a block of points side by side, each summed as
// `derivative` sums it.

#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void first_derivatives(const Polynomial& c, const double* u, double* out) {
    double terms[MAX_DEGREE + 1];
    for (int e = 1; e <= MAX_DEGREE; ++e) terms[e] = c[static_cast<size_t>(e)] * FACTOR[1][static_cast<size_t>(e)];
    double sum[GRID_BLOCK] = {}, power[GRID_BLOCK];
    for (int i = 0; i < GRID_BLOCK; ++i) power[i] = 1.0;
    for (int e = 1; e <= MAX_DEGREE; ++e)
        for (int i = 0; i < GRID_BLOCK; ++i) {
            sum[i] += terms[e] * power[i];
            power[i] *= u[i];
        }
    std::copy_n(sum, GRID_BLOCK, out);
}

// Where the fitted polynomial rises fastest, as an offset in samples within
// [-h/2, h/2]: the largest slope on a grid of quarter samples, then Newton
// steps on the second derivative's root.
double fastest_rise(const Polynomial& c, int h, const FitTerms& terms) {
    const double lo = GRID_FROM, hi = GRID_TO;
    const double step = 0.25 / h;
    double best = 0.0, most = derivative(c, 1, 0.0);
    const std::vector<double>& grid = terms.grid;
    const size_t points = terms.grid_points;
    double slopes[GRID_BLOCK];
    for (size_t b = 0; b < points; b += GRID_BLOCK) {
        first_derivatives(c, grid.data() + b, slopes);
        for (size_t i = b; i < std::min(points, b + GRID_BLOCK); ++i)
            if (const double s = slopes[i - b]; s > most) {
                most = s;
                best = grid[i];
            }
    }
    for (int i = 0; i < 8; ++i) {
        const double d3 = derivative(c, 3, best);
        if (!(d3 < 0.0)) break;
        const double next = std::clamp(best - derivative(c, 2, best) / d3, best - step, best + step);
        if (std::abs(next - best) < 1e-6) break;
        best = next;
    }
    return std::clamp(best, lo, hi) * h;
}

// slope[i] = sum(u (x[i+u] - x[i-u])) / norm over u = 1..s, for i = 0..n-1.
// Each sum is taken over u in order, as one lead's loop would take it, but
// for a block of i side by side (a fixed count, which the compiler turns
// into vectors); the clones for wider vector units give the same bits (no
// fused multiply-add is formed).
constexpr int SLOPE_BLOCK = 8;

#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void smoothed_slopes(const double* __restrict__ x, double* __restrict__ slope, int n, int s, double norm) {
    int i0 = 0;
    for (; i0 + SLOPE_BLOCK <= n; i0 += SLOPE_BLOCK) {
        double sum[SLOPE_BLOCK] = {};
        for (int u = 1; u <= s; ++u) {
            const double w = u;
            for (int i = 0; i < SLOPE_BLOCK; ++i) sum[i] += w * (x[i0 + i + u] - x[i0 + i - u]);
        }
        for (int i = 0; i < SLOPE_BLOCK; ++i) slope[i0 + i] = sum[i] / norm;
    }
    for (; i0 < n; ++i0) {
        double sum = 0.0;
        for (int u = 1; u <= s; ++u) sum += u * (x[i0 + u] - x[i0 - u]);
        slope[i0] = sum / norm;
    }
}

// The inverse of a symmetric 3 x 3 matrix; none when it is singular.
std::optional<std::array<std::array<double, 3>, 3>> invert(const double m[3][3]) {
    std::array<std::array<double, 3>, 3> c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[static_cast<size_t>(j)][static_cast<size_t>(i)] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
    if (!(std::abs(det) > 1e-12 * std::abs(m[0][0] * m[1][1] * m[2][2]))) return std::nullopt;
    for (auto& row : c)
        for (double& v : row) v /= det;
    return c;
}

}  // namespace

SteepestUpstroke steepest_upstroke(std::span<const double> x, int first, int last, const UpstrokeFit& fit) {
    const int s = fit.slope_half, h = fit.peak_half;
    assert(first - s - h >= 0 && last + s + h < static_cast<int>(x.size()));
    if (last < first) return {};
    const int from = first - h, to = last + h;
    std::vector<double> slope(static_cast<size_t>(to - from + 1));
    const double norm = sum_of_squares(s);
    smoothed_slopes(x.data() + from, slope.data(), static_cast<int>(slope.size()), s, norm);
    int peak = first;
    for (int i = first + 1; i <= last; ++i)
        if (slope[static_cast<size_t>(i - from)] > slope[static_cast<size_t>(peak - from)]) peak = i;
    const double largest = slope[static_cast<size_t>(peak - from)];
    const double noise = noise_deviation(x, first, last) / std::sqrt(norm);
    if (!(largest > CLEAR_SLOPE * noise)) return {};
    if (peak == first || peak == last) return {Upstroke::AtEdge, 0.0};
    // The upstroke's extent: where the smoothed slope stays above half its peak.
    int lo = peak, hi = peak;
    while (lo > from && slope[static_cast<size_t>(lo - 1 - from)] > largest / 2.0) --lo;
    while (hi < to && slope[static_cast<size_t>(hi + 1 - from)] > largest / 2.0) ++hi;
    const int width = hi - lo + 1;
    const int half = std::clamp(static_cast<int>(std::lround(fit.span * width)), MIN_FIT_HALF, s + h);
    // The quartic is fitted around the current instant until it stays put,
    // so the window is centred on the upstroke and its flanks weigh alike.
    std::optional<FitTerms> other;
    const FitTerms& terms = terms_of(half, other);
    double at = peak;
    for (int i = 0; i < FIT_ROUNDS; ++i) {
        const int centre = std::clamp(static_cast<int>(std::lround(at)), first, last);
        const double next = centre + fastest_rise(polynomial_fit(x, centre, half, fit.degree, terms), half, terms);
        const bool settled = std::abs(next - at) < 0.01;
        at = next;
        if (settled) break;
    }
    return {Upstroke::Found, at, width, largest / noise};
}

namespace {

// The rows [first, last] where lead's upstroke is searched in the beat at
// row t (empty when last < first), with `margin` rows beyond each end.
struct Window {
    int first = 0, last = -1;
};

Window search_window(int32_t t, std::optional<double> activation, std::optional<int32_t> next_beat, int margin,
                     std::optional<int32_t> another_qrs) {
    const double start = t + activation.value_or(0.0);
    Window w{static_cast<int>(std::ceil(start + RT_WINDOW_START)), static_cast<int>(std::floor(start + RT_WINDOW_END))};
    if (next_beat) w.last = std::min(w.last, *next_beat - RT_BEFORE_NEXT);
    if (another_qrs) w.last = std::min(w.last, *another_qrs - RT_BEFORE_ANOTHER);
    w.first = std::max(w.first, 1 + margin);
    w.last = std::min(w.last, RECORDED_ROWS - margin);
    return w;
}

// For every shift of a beat against the mean T wave, the sums of the
// alignment's fit over the n samples compared: y times the mean, y, y times
// the tilt (k - centre) / reach, y squared. y[k + shift + MAX_SHIFT] is the
// beat's sample at k; `first` is the first k's k - centre. Each sum runs
// over k in order, as one shift's loop would, with the shifts side by side
// in a fixed count of lanes (the compiler's vectors; the lanes past the
// last shift read SHIFT_PAD more samples, which are left out).
constexpr int SHIFTS = 2 * MAX_SHIFT + 1;
constexpr int SHIFT_LANES = 64;
constexpr int SHIFT_PAD = SHIFT_LANES - SHIFTS;
static_assert(SHIFT_PAD >= 0);

struct ShiftSums {
    std::array<double, SHIFT_LANES> mean, level, tilt, squares;
};

#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void shift_sums(const double* __restrict__ y, const double* __restrict__ mean, int n, int first, int reach,
                ShiftSums& __restrict__ out) {
    double sm[SHIFT_LANES] = {}, sl[SHIFT_LANES] = {}, st[SHIFT_LANES] = {}, sq[SHIFT_LANES] = {};
    for (int k = 0; k < n; ++k) {
        const double m = mean[k], d = static_cast<double>(first + k), r = reach;
        const double* yk = y + k;
        for (int at = 0; at < SHIFT_LANES; ++at) {
            const double v = yk[at];
            sm[at] += v * m;
            sl[at] += v;
            st[at] += v * d / r;
            sq[at] += v * v;
        }
    }
    std::copy_n(sm, SHIFT_LANES, out.mean.data());
    std::copy_n(sl, SHIFT_LANES, out.level.data());
    std::copy_n(st, SHIFT_LANES, out.tilt.data());
    std::copy_n(sq, SHIFT_LANES, out.squares.data());
}

}  // namespace

RecoveryTime recovery_time(const RecordingState& rec, int32_t t, int lead, std::optional<double> activation,
                           std::optional<int32_t> next_beat, const UpstrokeFit& fit, std::optional<int32_t> another_qrs) {
    const int margin = fit.slope_half + fit.peak_half;
    const auto [first, last] = search_window(t, activation, next_beat, margin, another_qrs);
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

std::vector<RecoveryTime> aligned_recovery_times(const RecordingState& rec, int lead, std::span<const LeadBeat> beats) {
    const int margin = SLOPE_HALF_WIDTH + PEAK_HALF_WIDTH;
    const int channel = lead + LEAD_CHANNEL_OFFSET;
    std::vector<RecoveryTime> out;
    std::vector<Window> windows;
    std::vector<int> first_since, last_since;  // the found beats' windows, ms after their beat
    for (const LeadBeat& b : beats) {
        out.push_back(recovery_time(rec, b.t, lead, b.activation, b.next_beat, {}, b.another_qrs));
        windows.push_back(search_window(b.t, b.activation, b.next_beat, margin, b.another_qrs));
        if (out.back().kind != Upstroke::Found) continue;
        first_since.push_back(windows.back().first - b.t);
        last_since.push_back(windows.back().last - b.t);
    }
    if (static_cast<int>(first_since.size()) < MIN_ALIGNED_BEATS) return out;
    const auto median = [](std::vector<int> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    // The mean T wave over the found beats, on ms since the beat: the
    // typical window with the margins the search reads beyond it.
    const int since0 = median(first_since) - margin, since1 = median(last_since) + margin;
    if (since1 - since0 < 2 * margin) return out;
    std::vector<double> mean(static_cast<size_t>(since1 - since0 + 1), 0.0);
    int used = 0;
    for (size_t b = 0; b < beats.size(); ++b) {
        if (out[b].kind != Upstroke::Found || beats[b].t + since0 < 1 || beats[b].t + since1 > RECORDED_ROWS) continue;
        for (size_t k = 0; k < mean.size(); ++k) mean[k] += rec.SAMPLES(channel, beats[b].t + since0 + static_cast<int>(k));
        ++used;
    }
    if (used < MIN_ALIGNED_BEATS) return out;
    for (double& v : mean) v /= used;
    // The sextic has less bias, the quartic less noise: the latter where the mean T wave is still noisy.
    SteepestUpstroke typical = steepest_upstroke(mean, margin, since1 - since0 - margin, UpstrokeFit{.span = MEAN_FIT_SPAN, .degree = MAX_DEGREE});
    if (typical.kind == Upstroke::Found && typical.clarity < SEXTIC_CLARITY)
        typical = steepest_upstroke(mean, margin, since1 - since0 - margin);
    if (typical.kind != Upstroke::Found) return out;
    const int centre = static_cast<int>(std::lround(typical.at));  // index into mean
    const int reach = std::max(MIN_FIT_HALF, static_cast<int>(std::lround(ALIGN_SPAN * typical.width)));
    std::vector<double> y;

    for (size_t b = 0; b < beats.size(); ++b) {
        // A beat whose own upstroke is not clear above its noise is aligned too,
        // and keeps the instant only if its T wave is as large as the mean's, near enough.
        const bool own = out[b].kind == Upstroke::Found;
        if (!own && out[b].kind != Upstroke::NoUpstroke) continue;
        const int t = beats[b].t;
        // The samples compared: around the typical upstroke, within what the
        // beat's own search reads at every shift.
        const int lo = std::max({centre - reach, 0, windows[b].first - margin - t - since0 + MAX_SHIFT});
        const int hi = std::min({centre + reach, static_cast<int>(mean.size()) - 1,
                                 windows[b].last + margin - t - since0 - MAX_SHIFT});
        if (hi - lo < 2 * MIN_FIT_HALF) continue;
        // y(k + shift) ~ gain mean(k) + level + tilt u: the normal equations'
        // matrix does not depend on the shift, so it is inverted once.
        // Sums of f(k) f(k)' with f = (mean, 1, tilt): symmetric to the bit (f_i f_j is f_j f_i),
        // and a product with the 1 is the other factor itself.
        double mm = 0.0, m1 = 0.0, mt = 0.0, ones = 0.0, tt = 0.0, t1 = 0.0;
        for (int k = lo; k <= hi; ++k) {
            const double f0 = mean[static_cast<size_t>(k)], f2 = static_cast<double>(k - centre) / reach;
            mm += f0 * f0;
            m1 += f0;
            mt += f0 * f2;
            ones += 1.0;
            t1 += f2;
            tt += f2 * f2;
        }
        const double m[3][3] = {{mm, m1, mt}, {m1, ones, t1}, {mt, t1, tt}};
        const std::optional<std::array<std::array<double, 3>, 3>> inverse = invert(m);
        if (!inverse) continue;
        // The beat's rows every shift reads, in one run: index k - lo + shift + MAX_SHIFT.
        const auto read = static_cast<size_t>(hi - lo + 1 + 2 * MAX_SHIFT);
        y.assign(read + SHIFT_PAD, 0.0);
        for (size_t i = 0; i < read; ++i) y[i] = rec.SAMPLES(channel, t + since0 + lo - MAX_SHIFT + static_cast<int>(i));
        ShiftSums sums;
        shift_sums(y.data(), mean.data() + lo, hi - lo + 1, lo - centre, reach, sums);
        const auto fit = [&](int shift, double& gain) {
            const auto at = static_cast<size_t>(shift + MAX_SHIFT);
            const double r[3] = {sums.mean[at], sums.level[at], sums.tilt[at]};
            double explained = 0.0;
            for (int i = 0; i < 3; ++i) {
                double c = 0.0;
                for (int j = 0; j < 3; ++j) c += (*inverse)[static_cast<size_t>(i)][static_cast<size_t>(j)] * r[j];
                if (i == 0) gain = c;
                explained += c * r[i];
            }
            return sums.squares[at] - explained;  // the residual sum of squares
        };
        int best = 0;
        double gain = 0.0, least = fit(0, gain);
        for (int shift = -MAX_SHIFT; shift <= MAX_SHIFT; ++shift) {
            double g = 0.0;
            if (const double v = fit(shift, g); v < least) {
                least = v;
                best = shift;
                gain = g;
            }
        }
        // A shift at the search's end or a wave upside down: keep the beat's own.
        if (best == -MAX_SHIFT || best == MAX_SHIFT || !(gain > (own ? 0.0 : LEAST_GAIN))) continue;
        double g = 0.0;
        const double before = fit(best - 1, g), after = fit(best + 1, g);
        const double curvature = before - 2.0 * least + after;
        const double offset = curvature > 0.0 ? std::clamp((before - after) / (2.0 * curvature), -0.5, 0.5) : 0.0;
        const double ms = since0 + typical.at + best + offset;
        if (ms < windows[b].first - t || ms > windows[b].last - t) continue;
        out[b] = {Upstroke::Found, ms};
    }
    return out;
}

}  // namespace atmap::activation
