#include "conditioning/bad_leads.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "conditioning/condition.hpp"
#include "conditioning/filters.hpp"

namespace atmap::conditioning {

namespace {

constexpr int GRID = 8;

std::vector<double> lead_signal(const RecordingState& rec, int lead) {
    std::vector<double> x(RECORDED_ROWS);
    for (int row = 1; row <= RECORDED_ROWS; ++row) x[row - 1] = rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row);
    return x;
}

double median(std::vector<double> v) {
    if (v.empty()) return std::numeric_limits<double>::quiet_NaN();
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

BadCause stuck(const std::vector<double>& x) {
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const bool at_limit = *hi >= 32767.0 || *lo <= -32768.0;
    if (*hi - *lo <= FLAT_RANGE) return at_limit ? BadCause::Saturated : BadCause::Flat;
    const auto at_lo = std::count(x.begin(), x.end(), *lo), at_hi = std::count(x.begin(), x.end(), *hi);
    const auto limit = static_cast<long>(SATURATED_SHARE * static_cast<double>(x.size()));
    return std::max(at_lo, at_hi) >= limit ? BadCause::Saturated : BadCause::None;
}

// The share of the lead's power (wander removed) in the mains line.
double hum_share(std::vector<double> x, int mains) {
    Options wander;
    wander.baseline = true;
    condition_signal(x, wander);
    double power = 0.0;
    for (const double v : x) power += v * v;
    power /= static_cast<double>(x.size());
    if (power <= 0.0) return 0.0;
    double line = 0.0;
    for (const double f : {50.0, 60.0})
        if (mains == 0 || mains == static_cast<int>(f))
            line = std::max(line, std::pow(tone_amplitude(x, f, SAMPLE_RATE), 2) / 2.0);
    return line / power;
}

// The typical size of the second difference: white noise's, the complexes
// being too few rows to move the median.
double roughness(const std::vector<double>& x) {
    std::vector<double> d(x.size() - 2);
    for (size_t i = 1; i + 1 < x.size(); ++i) d[i - 1] = std::abs(x[i + 1] - 2.0 * x[i] + x[i - 1]);
    return median(std::move(d));
}

std::vector<double> centred_slope(const std::vector<double>& x) {
    std::vector<double> d(x.size() - 1);
    for (size_t i = 0; i + 1 < x.size(); ++i) d[i] = x[i + 1] - x[i];
    double mean = 0.0;
    for (const double v : d) mean += v;
    mean /= static_cast<double>(d.size());
    for (double& v : d) v -= mean;
    return d;
}

// The largest |correlation| of two slopes over lags of +-LIKENESS_LAG ms:
// neighbours activate a few ms apart and may be of opposite polarity.
double likeness(const std::vector<double>& a, const std::vector<double>& b) {
    double aa = 0.0, bb = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    if (aa <= 0.0 || bb <= 0.0) return 0.0;
    double best = 0.0;
    const auto n = static_cast<int>(a.size());
    for (int lag = -LIKENESS_LAG; lag <= LIKENESS_LAG; ++lag) {
        double ab = 0.0;
        for (int i = std::max(0, -lag); i < std::min(n, n - lag); ++i) ab += a[i] * b[i + lag];
        best = std::max(best, std::abs(ab) / std::sqrt(aa * bb));
    }
    return best;
}

}  // namespace

Places grid_places() {
    Places p{};
    for (int j = 0; j < LEADS; ++j) p[j] = {static_cast<double>(j % GRID), static_cast<double>(GRID - 1 - j / GRID), 0};
    return p;
}

Neighbours neighbours(const Places& places) {
    Neighbours near;
    const auto distance = [&](int a, int b) { return std::hypot(places[a].x - places[b].x, places[a].y - places[b].y); };
    for (int j = 0; j < LEADS; ++j) {
        double nearest = std::numeric_limits<double>::infinity();
        for (int k = 0; k < LEADS; ++k)
            if (k != j && places[k].panel == places[j].panel) nearest = std::min(nearest, distance(j, k));
        for (int k = 0; k < LEADS; ++k)
            if (k != j && places[k].panel == places[j].panel && distance(j, k) <= NEIGHBOUR_REACH * nearest)
                near[j].push_back(k);
    }
    return near;
}

BadLeads detect_bad(const RecordingState& raw, const RecordingState& conditioned, const Neighbours& near, int mains) {
    BadLeads bad{};
    std::array<double, LEADS> rough{};
    std::array<std::vector<double>, LEADS> slopes;
    for (int j = 0; j < LEADS; ++j) {
        const std::vector<double> x = lead_signal(raw, j + 1);
        bad[j] = stuck(x);
        if (bad[j] == BadCause::None && hum_share(x, mains) >= HUM_SHARE) bad[j] = BadCause::Hum;
        if (bad[j] != BadCause::None) continue;
        const std::vector<double> c = lead_signal(conditioned, j + 1);
        rough[j] = roughness(c);
        slopes[j] = centred_slope(c);
    }
    // Each lead against its neighbours that are not already known bad
    // (known: the causes of the step before, so that the order of the
    // leads does not matter).
    const auto good_neighbours = [&](int j, const BadLeads& known) {
        std::vector<int> g;
        for (const int k : near[j])
            if (known[k] == BadCause::None) g.push_back(k);
        return g;
    };
    BadLeads noisy = bad;
    for (int j = 0; j < LEADS; ++j) {
        if (bad[j] != BadCause::None) continue;
        std::vector<double> around;
        for (const int k : good_neighbours(j, bad)) around.push_back(rough[k]);
        if (!around.empty() && rough[j] > NOISE_RATIO * median(around) + NOISE_FLOOR) noisy[j] = BadCause::Noisy;
    }
    bad = noisy;
    for (int j = 0; j < LEADS; ++j) {
        if (noisy[j] != BadCause::None) continue;
        std::vector<double> like;
        for (const int k : good_neighbours(j, noisy)) like.push_back(likeness(slopes[j], slopes[k]));
        if (like.size() >= 2 && median(like) < LIKENESS_MIN) bad[j] = BadCause::Unlike;
    }
    return bad;
}

}  // namespace atmap::conditioning
