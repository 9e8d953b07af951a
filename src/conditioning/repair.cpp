#include "conditioning/repair.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "common/statistics.hpp"
#include "conditioning/thin_plate.hpp"

namespace atmap::conditioning {

namespace {

// A complex: where the good leads' summed slope (each lead over its own
// typical slope, smoothed) stands this far above its median over the record.
constexpr double ACTIVE = 8.0;
constexpr double QUIET = 0.05;
constexpr int SMOOTH = 10;   // rows each side of the slope's smoothing
constexpr int APART = 250;   // ms: complexes closer than this are one
constexpr int SEARCH = 80;   // ms each side of a complex's centre: where its leads' downstrokes are sought
constexpr int CORE = 60;     // ms each side of the centre where a lead is moved by its whole shift
constexpr int TAPER = 40;    // ms beyond that over which the shift falls to none

using Signal = std::vector<double>;  // index row - 1

double five_point(const Signal& x, int i) { return 2.0 * x[i + 1] + x[i + 2] - 2.0 * x[i - 1] - x[i - 2]; }

// The centres (indices) of the complexes the good leads share.
std::vector<int> complexes(const std::vector<Signal>& leads) {
    const int n = static_cast<int>(leads.front().size());
    std::vector<double> slope(static_cast<size_t>(n), 0.0);
    for (const Signal& x : leads) {
        std::vector<double> d(static_cast<size_t>(n), 0.0);
        for (int i = 2; i < n - 2; ++i) d[static_cast<size_t>(i)] = std::abs(five_point(x, i));
        // A lead without noise is still between its waves: its mean then.
        double typical = upper_median_of(d);
        if (typical <= 0.0) {
            for (const double v : d) typical += v;
            typical /= n;
        }
        if (typical <= 0.0) continue;
        for (int i = 0; i < n; ++i) slope[static_cast<size_t>(i)] += d[static_cast<size_t>(i)] / typical;
    }
    std::vector<double> env(static_cast<size_t>(n), 0.0);
    double sum = 0.0;
    for (int i = 0; i < n + SMOOTH; ++i) {
        if (i < n) sum += slope[static_cast<size_t>(i)];
        if (i - 2 * SMOOTH - 1 >= 0) sum -= slope[static_cast<size_t>(i - 2 * SMOOTH - 1)];
        if (i - SMOOTH >= 0) env[static_cast<size_t>(i - SMOOTH)] = sum;
    }
    // Noiseless leads leave the median at none: then a small part of the greatest.
    const double threshold = std::max(ACTIVE * upper_median_of(env), QUIET * *std::max_element(env.begin(), env.end()));
    std::vector<int> centres;
    if (threshold <= 0.0) return centres;
    for (int i = 0; i < n;) {
        if (env[static_cast<size_t>(i)] <= threshold) {
            ++i;
            continue;
        }
        int best = i;
        for (; i < n && env[static_cast<size_t>(i)] > threshold; ++i)
            if (env[static_cast<size_t>(i)] > env[static_cast<size_t>(best)]) best = i;
        if (!centres.empty() && best - centres.back() < APART) {
            if (env[static_cast<size_t>(best)] > env[static_cast<size_t>(centres.back())]) centres.back() = best;
        } else {
            centres.push_back(best);
        }
    }
    return centres;
}

// The instant (fractional index) of the steepest fall of x within [from, to].
double steepest_fall(const Signal& x, int from, int to) {
    const int n = static_cast<int>(x.size());
    from = std::max(from, 3);
    to = std::min(to, n - 4);
    int at = from;
    double least = five_point(x, from);
    for (int i = from + 1; i <= to; ++i)
        if (const double d = five_point(x, i); d < least) least = d, at = i;
    const double a = five_point(x, at - 1), c = five_point(x, at + 1);
    const double curve = a - 2.0 * least + c;
    return curve > 0.0 ? at + std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : at;
}

// x at a fractional index (Catmull-Rom, so a downstroke keeps its steepness).
double at(const Signal& x, double t) {
    const int n = static_cast<int>(x.size());
    const int i = static_cast<int>(std::floor(t));
    const double f = t - i;
    auto s = [&](int k) { return x[static_cast<size_t>(std::clamp(k, 0, n - 1))]; };
    const double p0 = s(i - 1), p1 = s(i), p2 = s(i + 1), p3 = s(i + 2);
    return p1 + 0.5 * f * (p2 - p0 + f * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + f * (3.0 * (p1 - p2) + p3 - p0)));
}

// The spline's rebuild of one place from `leads` with weights `w`, in time
// as well as amplitude: within each complex every lead is aligned on its own
// downstroke, the instants are interpolated like the amplitudes, and the
// interpolated shape is placed at the interpolated instant. A plain
// row-by-row spline would sum the neighbours' downstrokes at their several
// instants, and the steepest fall would land on the heaviest of them.
Signal rebuilt(const std::vector<Signal>& leads, const std::vector<double>& w) {
    const int n = static_cast<int>(leads.front().size());
    const size_t m = leads.size();
    std::vector<Signal> shift(m, Signal(static_cast<size_t>(n), 0.0));
    for (const int c : complexes(leads)) {
        std::vector<double> t(m);
        double instant = 0.0;
        for (size_t i = 0; i < m; ++i) {
            t[i] = steepest_fall(leads[i], c - SEARCH, c + SEARCH);
            instant += w[i] * t[i];
        }
        for (size_t i = 0; i < m; ++i) {
            const double s = instant - t[i];
            for (int r = std::max(0, c - CORE - TAPER); r <= std::min(n - 1, c + CORE + TAPER); ++r) {
                const int off = std::abs(r - c);
                shift[i][static_cast<size_t>(r)] = off <= CORE ? s : s * (CORE + TAPER - off) / TAPER;
            }
        }
    }
    Signal out(static_cast<size_t>(n), 0.0);
    for (size_t i = 0; i < m; ++i)
        for (int r = 0; r < n; ++r) {
            const double s = shift[i][static_cast<size_t>(r)];
            out[static_cast<size_t>(r)] += w[i] * (s == 0.0 ? leads[i][static_cast<size_t>(r)] : at(leads[i], r - s));
        }
    return out;
}

}  // namespace

Repaired repair(RecordingState& rec, const BadLeads& bad, const Places& places) {
    Repaired repaired{};
    std::vector<std::pair<int, Signal>> done;
    for (int j = 0; j < LEADS; ++j) {
        if (bad[j] == BadCause::None) continue;
        std::vector<Signal> good;
        std::vector<Point2> place;
        for (int k = 0; k < LEADS; ++k)
            if (bad[k] == BadCause::None && places[k].panel == places[j].panel) {
                Signal x(RECORDED_ROWS);
                for (int row = 1; row <= RECORDED_ROWS; ++row) x[static_cast<size_t>(row - 1)] = rec.SAMPLES(k + 1 + LEAD_CHANNEL_OFFSET, row);
                good.push_back(std::move(x));
                place.push_back({places[k].x, places[k].y});
            }
        const std::optional<ThinPlate> plate = ThinPlate::fit(place);
        if (!plate) continue;
        done.emplace_back(j, rebuilt(good, plate->weights({places[j].x, places[j].y})));
        repaired[j] = true;
    }
    // Written after all are rebuilt: bad leads are never sources.
    for (const auto& [j, x] : done)
        for (int row = 1; row <= RECORDED_ROWS; ++row)
            rec.SAMPLES(j + 1 + LEAD_CHANNEL_OFFSET, row) =
                static_cast<int16_t>(std::clamp(std::round(x[static_cast<size_t>(row - 1)]), -32768.0, 32767.0));
    return repaired;
}

}  // namespace atmap::conditioning
