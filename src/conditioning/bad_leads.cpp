#include "conditioning/bad_leads.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <utility>

#include "activation/fractional.hpp"
#include "activation/window.hpp"
#include "common/statistics.hpp"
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

BadCause stuck(const std::vector<double>& x) {
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const bool at_limit = *hi >= 32767.0 || *lo <= -32768.0;
    if (*hi - *lo <= FLAT_RANGE) return at_limit ? BadCause::Saturated : BadCause::Flat;
    const auto at_lo = std::count(x.begin(), x.end(), *lo), at_hi = std::count(x.begin(), x.end(), *hi);
    const auto limit = static_cast<long>(SATURATED_SHARE * static_cast<double>(x.size()));
    return std::max(at_lo, at_hi) >= limit ? BadCause::Saturated : BadCause::None;
}

// The lead with its wander removed, and how much of its power lies in the
// mains line: the line's share, and the power that is left (the heart's
// and the noise's).
struct HumPower {
    double share = 0.0;
    double rest = 0.0;
};

HumPower hum_power(std::vector<double> x, int mains) {
    Options wander;
    wander.baseline = true;
    condition_signal(x, wander);
    double mean = 0.0, power = 0.0;
    for (const double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (const double v : x) power += (v - mean) * (v - mean);
    power /= static_cast<double>(x.size());
    if (power <= 0.0) return {};
    double line = 0.0;
    for (const double f : {50.0, 60.0})
        if (mains == 0 || mains == static_cast<int>(f))
            line = std::max(line, std::pow(tone_amplitude(x, f, SAMPLE_RATE), 2) / 2.0);
    return {line / power, std::max(power - line, 0.0)};
}

// The typical size of the second difference: white noise's, the complexes
// being too few rows to move the median.
double roughness(const std::vector<double>& x) {
    std::vector<double> d(x.size() - 2);
    for (size_t i = 1; i + 1 < x.size(); ++i) d[i - 1] = std::abs(x[i + 1] - 2.0 * x[i] + x[i - 1]);
    return upper_median_of(std::move(d));
}

// The lead's shape for comparing it with others: wander and mains removed
// (both mains when the recording's is not known), and white noise damped
// by a centred moving average of SHAPE_SMOOTHING rows.
std::vector<double> shape(std::vector<double> x, int mains) {
    Options o;
    o.baseline = true;
    for (const int m : {50, 60})
        if (mains == 0 || mains == m) {
            o.mains = m;
            condition_signal(x, o);
            o.baseline = false;
        }
    std::vector<double> y(x.size(), 0.0);
    const int half = SHAPE_SMOOTHING / 2;
    const auto n = static_cast<int>(x.size());
    for (int i = half; i + half < n; ++i) {
        double sum = 0.0;
        for (int d = -half; d <= half; ++d) sum += x[static_cast<size_t>(i + d)];
        y[static_cast<size_t>(i)] = sum / (2 * half + 1);
    }
    return y;
}

// The rows where the heart is active on most leads (those not flagged):
// each lead's slope power normalised to its mean, averaged over the leads,
// above its ACTIVE_QUANTILE. Comparing leads there rather than over the
// whole record keeps the noise of the quiet rows out of their likeness; the slope rather
// than the level, so that the complexes weigh, not the T waves, which are
// slow, long and of either polarity from lead to lead.
std::vector<int> active_rows(const std::array<std::vector<double>, LEADS>& shapes, const BadLeads& flagged) {
    std::vector<double> activity;
    for (int j = 0; j < LEADS; ++j) {
        const std::vector<double>& s = shapes[j];
        if (flagged[j] != BadCause::None || s.empty()) continue;
        if (activity.empty()) activity.assign(s.size(), 0.0);
        const auto slope_power = [&](size_t i) { return (s[i + 1] - s[i - 1]) * (s[i + 1] - s[i - 1]); };
        double mean = 0.0;
        for (size_t i = 1; i + 1 < s.size(); ++i) mean += slope_power(i);
        mean /= static_cast<double>(s.size());
        if (mean <= 0.0) continue;
        for (size_t i = 1; i + 1 < s.size(); ++i) activity[i] += slope_power(i) / mean;
    }
    std::vector<int> rows;
    if (activity.empty()) return rows;
    std::vector<double> sorted = activity;
    const auto q = sorted.begin() + static_cast<std::ptrdiff_t>(ACTIVE_QUANTILE * static_cast<double>(sorted.size()));
    std::nth_element(sorted.begin(), q, sorted.end());
    // Every other row: the shapes are smoothed over more than that.
    for (int i = SHAPE_LAG; i + SHAPE_LAG < static_cast<int>(activity.size()); i += 2)
        if (activity[static_cast<size_t>(i)] > *q) rows.push_back(i);
    return rows;
}

// Two leads' likeness over the active rows: the largest |correlation| over
// lags of +-SHAPE_LAG ms (leads activate apart and may be of opposite
// polarity), and that lag (b's events later than a's by it).
struct Likeness {
    double correlation = 0.0;
    int lag = 0;
    bool inverse = false;  // the correlation at that lag is negative
};

Likeness likeness(const std::vector<double>& a, const std::vector<double>& b, const std::vector<int>& rows,
                  bool signed_peak = false) {
    Likeness best;
    double aa = 0.0;
    for (const int t : rows) aa += a[static_cast<size_t>(t)] * a[static_cast<size_t>(t)];
    if (aa <= 0.0) return best;
    for (int lag = -SHAPE_LAG; lag <= SHAPE_LAG; ++lag) {
        double ab = 0.0, bb = 0.0;
        for (const int t : rows) {
            const double v = b[static_cast<size_t>(t + lag)];
            ab += a[static_cast<size_t>(t)] * v;
            bb += v * v;
        }
        if (bb <= 0.0) continue;
        const double r = (signed_peak ? ab : std::abs(ab)) / std::sqrt(aa * bb);
        if (r > best.correlation) best = {r, lag, ab < 0.0};
    }
    return best;
}

// One lag between two leads: b's complexes later than a's by `lag` ms.
struct PairLag {
    int a, b;
    double lag;
};

// A lead's typical complex: the median, row by row, of its complexes
// aligned on their peaks (TIMING_SEARCH ms either side and the kernel's
// reach), which leaves out the few ectopic complexes and the odd noisy one.
// Empty without a complex.
constexpr int TYPICAL_HALF = TIMING_SEARCH + 3;

std::vector<double> typical_complex(const std::vector<double>& x, const std::vector<int>& peaks) {
    std::vector<int> used;
    const auto n = static_cast<int>(x.size());
    for (const int peak : peaks)
        if (peak - 1 - TYPICAL_HALF >= 0 && peak - 1 + TYPICAL_HALF < n) used.push_back(peak - 1);
    std::vector<double> typical;
    if (used.empty()) return typical;
    std::vector<double> values(used.size());
    for (int d = -TYPICAL_HALF; d <= TYPICAL_HALF; ++d) {
        for (size_t c = 0; c < used.size(); ++c) values[c] = x[static_cast<size_t>(used[c] + d)];
        typical.push_back(median_of(values));
    }
    return typical;
}

// Where y falls fastest within [from, to] (indices): the activation
// kernel's most negative value, the fraction by the three-point parabola
// through it and its neighbours (within half a sample). NaN when the range
// is empty.
double steepest(const std::vector<double>& y, int from, int to) {
    const auto kernel = [&](int i) {
        const auto at = [&](int d) { return y[static_cast<size_t>(i + d)]; };
        return activation::five_point_difference(at(-2), at(-1), at(1), at(2));
    };
    from = std::max(from, 3);
    to = std::min(to, static_cast<int>(y.size()) - 4);
    if (from > to) return std::numeric_limits<double>::quiet_NaN();
    int best = from;
    for (int i = from + 1; i <= to; ++i)
        if (kernel(i) < kernel(best)) best = i;
    const double around[3] = {kernel(best - 1), kernel(best), kernel(best + 1)};
    return best + std::clamp(activation::parabola_offset(around, 1, 1), -0.5, 0.5);
}

// A lead's strokes in its typical complex, ms from the complex's peak: its
// steepest fall (its activation, as measured), its steepest rise (where it
// would fall upside down, as against a neighbour that is its complex
// inverted), and the steepest rise after the fall (the end of its S or QS
// wave). Where the turning dipole turns an RS complex into a QS one over
// the body surface, the fall moves from the R wave's downstroke to the QS
// wave's, a jump of up to twice the lobe's width between two neighbours,
// while the rise out of the wave stays where it was. NaN without a complex.
struct Strokes {
    double fall = std::numeric_limits<double>::quiet_NaN();
    double rise = std::numeric_limits<double>::quiet_NaN();
    double rise_after = std::numeric_limits<double>::quiet_NaN();
};

Strokes strokes(const std::vector<double>& x, const std::vector<int>& peaks) {
    std::vector<double> y = typical_complex(x, peaks);
    Strokes s;
    if (y.empty()) return s;
    const int last = static_cast<int>(y.size()) - 1;
    s.fall = steepest(y, 0, last);
    for (double& v : y) v = -v;
    s.rise = steepest(y, 0, last);
    s.rise_after = steepest(y, static_cast<int>(std::ceil(s.fall)) + 1, last);
    s.fall -= TYPICAL_HALF;
    s.rise -= TYPICAL_HALF;
    s.rise_after -= TYPICAL_HALF;
    return s;
}

// A neighbour's typical complex, where it lies from the lead judged, and
// whether it is that lead's complex upside down.
struct Neighbour {
    const std::vector<double>* complex;
    double dx, dy;
    bool inverse;
};

// How unlike a lead's typical complex is its neighbours' interpolated at
// its place: each neighbour's complex moved by the lag that the gradient of
// the times `g` gives it and turned to the lead's polarity, then, row by
// row, the plane through them by least squares weighted by the inverse
// square of their distance (the nearest count most) taken at the lead's
// place; 1 minus the correlation of the lead's complex with that, over
// RESIDUAL_HALF ms either side of the complexes' peak: 0 alike, 1
// unrelated. NaN when the neighbours span no plane.
double residual(const std::vector<double>& own, const std::vector<Neighbour>& around, const std::array<double, 2>& g) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    if (own.empty()) return none;
    double m[3][3] = {};
    for (const Neighbour& n : around) {
        const double w = 1.0 / (n.dx * n.dx + n.dy * n.dy), v[3] = {1.0, n.dx, n.dy};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] += w * v[r] * v[c];
    }
    // The plane's value at the lead: the first row of m's inverse (m is
    // symmetric) applied to each neighbour's weighted place.
    const double c0 = m[1][1] * m[2][2] - m[1][2] * m[2][1], c1 = m[0][2] * m[2][1] - m[0][1] * m[2][2],
                 c2 = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    const double det = m[0][0] * c0 + m[1][0] * c1 + m[2][0] * c2;
    if (!(std::abs(det) > 1e-9 * std::max(1.0, m[0][0] * m[1][1] * m[2][2]))) return none;
    const auto last = static_cast<double>(own.size() - 1);
    std::vector<double> plane(own.size(), 0.0);
    for (const Neighbour& n : around) {
        if (n.complex->size() != own.size()) return none;
        const double w = (c0 + c1 * n.dx + c2 * n.dy) / det / (n.dx * n.dx + n.dy * n.dy) * (n.inverse ? -1.0 : 1.0);
        const double lag = g[0] * n.dx + g[1] * n.dy;
        for (size_t t = 0; t < own.size(); ++t) {
            const double u = std::clamp(static_cast<double>(t) + lag, 0.0, last);
            const auto i = std::min(static_cast<size_t>(u), own.size() - 2);
            const double f = u - static_cast<double>(i);
            plane[t] += w * ((1.0 - f) * (*n.complex)[i] + f * (*n.complex)[i + 1]);
        }
    }
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int t = TYPICAL_HALF - RESIDUAL_HALF; t <= TYPICAL_HALF + RESIDUAL_HALF; ++t) {
        const double a = own[static_cast<size_t>(t)], b = plane[static_cast<size_t>(t)];
        ab += a * b;
        aa += a * a;
        bb += b * b;
    }
    return aa > 0.0 && bb > 0.0 ? 1.0 - ab / std::sqrt(aa * bb) : none;
}

// Whether a lead's neighbours leave a half-plane round it empty: it lies
// on the layout's border (an edge or a corner), all of them to one side.
bool on_border(const Places& places, int j, const std::vector<int>& near) {
    std::vector<double> angles;
    for (const int k : near) angles.push_back(std::atan2(places[k].y - places[j].y, places[k].x - places[j].x));
    if (angles.size() < 2) return true;
    std::sort(angles.begin(), angles.end());
    double gap = angles.front() + 2.0 * std::numbers::pi - angles.back();
    for (size_t i = 1; i < angles.size(); ++i) gap = std::max(gap, angles[i] - angles[i - 1]);
    return gap > std::numbers::pi - 1e-6;
}

// The gradient of the times, ms per unit of the places, fitted to the lags
// between pairs of leads (lag = g . (p_b - p_a)); a pair that it misses by
// more than TIMING_OFFSET ms (a bad lead among them) is left out and the
// gradient fitted again, up to a third of them. None when too few pairs
// are left to carry it.
std::optional<std::array<double, 2>> time_gradient(const Places& places, const std::vector<PairLag>& pairs) {
    std::vector<bool> use(pairs.size(), true);
    for (size_t dropped = 0;; ++dropped) {
        double m00 = 0.0, m01 = 0.0, m11 = 0.0, r0 = 0.0, r1 = 0.0;
        int n = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (!use[i]) continue;
            const double dx = places[pairs[i].b].x - places[pairs[i].a].x, dy = places[pairs[i].b].y - places[pairs[i].a].y;
            m00 += dx * dx;
            m01 += dx * dy;
            m11 += dy * dy;
            r0 += dx * pairs[i].lag;
            r1 += dy * pairs[i].lag;
            ++n;
        }
        const double det = m00 * m11 - m01 * m01;
        if (n < 3 || !(std::abs(det) > 1e-9 * std::max(1.0, m00 * m11))) return std::nullopt;
        const std::array<double, 2> g{(r0 * m11 - r1 * m01) / det, (r1 * m00 - r0 * m01) / det};
        size_t worst = pairs.size();
        double worst_miss = TIMING_OFFSET;
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (!use[i]) continue;
            const double fit = g[0] * (places[pairs[i].b].x - places[pairs[i].a].x) +
                               g[1] * (places[pairs[i].b].y - places[pairs[i].a].y);
            if (std::abs(pairs[i].lag - fit) > worst_miss) {
                worst = i;
                worst_miss = std::abs(pairs[i].lag - fit);
            }
        }
        if (worst == pairs.size() || 3 * (dropped + 1) > pairs.size()) return g;
        use[worst] = false;
    }
}

}  // namespace

Places grid_places() {
    Places p{};
    for (int j = 0; j < LEADS; ++j) p[j] = {static_cast<double>(j % GRID), static_cast<double>(GRID - 1 - j / GRID), 0};
    return p;
}

Neighbours neighbours(const Places& places, double reach) {
    Neighbours near;
    const auto distance = [&](int a, int b) { return std::hypot(places[a].x - places[b].x, places[a].y - places[b].y); };
    for (int j = 0; j < LEADS; ++j) {
        double nearest = std::numeric_limits<double>::infinity();
        for (int k = 0; k < LEADS; ++k)
            if (k != j && places[k].panel == places[j].panel) nearest = std::min(nearest, distance(j, k));
        for (int k = 0; k < LEADS; ++k)
            if (k != j && places[k].panel == places[j].panel && distance(j, k) <= reach * nearest)
                near[j].push_back(k);
    }
    return near;
}

BadLeads detect_bad(const RecordingState& raw, const RecordingState& conditioned, const Places& places, int mains) {
    const Neighbours near = neighbours(places);
    BadLeads bad{};
    std::array<double, LEADS> rough{}, rest{}, share{};
    std::array<std::vector<double>, LEADS> shapes;
    for (int j = 0; j < LEADS; ++j) {
        const std::vector<double> x = lead_signal(raw, j + 1);
        bad[j] = stuck(x);
        if (bad[j] != BadCause::None) continue;
        const HumPower h = hum_power(x, mains);
        share[j] = h.share;
        rest[j] = h.rest;
        const std::vector<double> c = lead_signal(conditioned, j + 1);
        rough[j] = roughness(c);
        shapes[j] = shape(c, mains);
    }
    // Each lead against its neighbours that are not already known bad
    // (known: the causes of the step before, so that the order of the
    // leads does not matter).
    const auto good_among = [](const std::vector<int>& leads, const BadLeads& known) {
        std::vector<int> g;
        for (const int k : leads)
            if (known[k] == BadCause::None) g.push_back(k);
        return g;
    };
    const auto good_neighbours = [&](int j, const BadLeads& known) { return good_among(near[j], known); };
    // The pairs of neighbours among `leads` (all good), each once.
    const auto neighbouring_pairs = [&](const std::vector<int>& leads) {
        std::vector<std::pair<int, int>> pairs;
        for (const int k : leads)
            for (const int m : near[k])
                if (k < m && std::find(leads.begin(), leads.end(), m) != leads.end()) pairs.emplace_back(k, m);
        return pairs;
    };
    // Mostly hum, and little else: a lead near a strong mains field keeps
    // its complexes, which a lead that carries only hum has lost.
    BadLeads step = bad;
    for (int j = 0; j < LEADS; ++j) {
        if (bad[j] != BadCause::None || share[j] < HUM_SHARE) continue;
        std::vector<double> around;
        for (const int k : good_neighbours(j, bad)) around.push_back(rest[k]);
        if (around.empty() || rest[j] < HUM_REST * upper_median_of(around)) step[j] = BadCause::Hum;
    }
    // Small complexes under strong hum pass the power test too, but once
    // the line is removed they are still like some lead's (their
    // neighbours', or for a swapped lead those at its place of origin, which
    // the likeness and timing below then judge); hum and noise alone are
    // like none.
    if (std::find(step.begin(), step.end(), BadCause::Hum) != step.end()) {
        const BadLeads heard = step;
        if (const std::vector<int> rows = active_rows(shapes, heard); !rows.empty())
            for (int j = 0; j < LEADS; ++j) {
                if (heard[j] != BadCause::Hum) continue;
                for (int k = 0; k < LEADS && step[j] == BadCause::Hum; ++k)
                    if (heard[k] == BadCause::None && likeness(shapes[j], shapes[k], rows).correlation >= HUM_LIKENESS)
                        step[j] = BadCause::None;
            }
    }
    bad = step;
    for (int j = 0; j < LEADS; ++j) {
        if (bad[j] != BadCause::None) continue;
        std::vector<double> around;
        for (const int k : good_neighbours(j, bad)) around.push_back(rough[k]);
        if (!around.empty() && rough[j] > NOISE_RATIO * upper_median_of(around) + NOISE_FLOOR) step[j] = BadCause::Noisy;
    }
    bad = step;

    // Likeness: the shape first (a lead whose complexes its neighbours do
    // not share), then the timing (the same complexes, at a time that the
    // neighbours' do not lead to: a lead swapped with a distant one).
    std::array<std::vector<double>, LEADS> good_shapes;
    for (int j = 0; j < LEADS; ++j)
        if (bad[j] == BadCause::None) good_shapes[j] = shapes[j];
    const std::vector<int> rows = active_rows(shapes, bad);
    if (rows.empty()) return bad;
    // The timing looks a ring further: a plane through more leads is less
    // moved by each one's own scatter.
    const Neighbours wide = neighbours(places, TIMING_REACH);
    // Each pair once, (a, b) with a < b: the shapes' likeness.
    std::map<std::pair<int, int>, Likeness> pairs;
    const auto like = [&](int a, int b) {
        const auto key = std::minmax(a, b);
        auto it = pairs.find(key);
        if (it == pairs.end()) it = pairs.emplace(key, likeness(shapes[key.first], shapes[key.second], rows)).first;
        return it->second;
    };
    for (int j = 0; j < LEADS; ++j) {
        if (bad[j] != BadCause::None) continue;
        std::vector<double> r;
        for (const int k : good_neighbours(j, bad)) r.push_back(like(j, k).correlation);
        if (r.size() >= 2 && upper_median_of(r) < LIKENESS_MIN) step[j] = BadCause::Unlike;
    }
    bad = step;
    // A lead's waveform against its neighbours', signed: a lead swapped
    // with one where the heart is seen from another side has complexes that
    // no shift turns into its neighbours' (an R wave among RS complexes),
    // while they do turn into each other's. A lead that is its neighbours'
    // complex upside down (its polarity, not its place) is left to the
    // timing; leads that do not share their shapes among themselves say
    // nothing of one among them. The least alike first, then again without it.
    std::map<std::pair<int, int>, double> signed_pairs;
    const auto signed_like = [&](int a, int b) {
        const auto key = std::minmax(a, b);
        auto it = signed_pairs.find(key);
        if (it == signed_pairs.end())
            it = signed_pairs.emplace(key, likeness(shapes[key.first], shapes[key.second], rows, true).correlation).first;
        return it->second;
    };
    for (;;) {
        int worst = -1;
        double worst_own = MORPH_OWN;
        for (int j = 0; j < LEADS; ++j) {
            if (bad[j] != BadCause::None) continue;
            std::vector<double> own, own_abs;
            for (const int k : good_neighbours(j, bad)) {
                own.push_back(signed_like(j, k));
                own_abs.push_back(like(j, k).correlation);
            }
            const std::vector<int> around = good_among(wide[j], bad);
            std::vector<double> among;
            for (const auto& [k, m] : neighbouring_pairs(around)) among.push_back(signed_like(k, m));
            if (own.size() < 3 || among.size() < MORPH_PAIRS) continue;
            std::sort(among.begin(), among.end());
            const double shared = among[static_cast<size_t>(MORPH_QUANTILE * static_cast<double>(among.size()))];
            const double mine = upper_median_of(own), mine_abs = upper_median_of(own_abs);
            if (shared >= MORPH_SHARED && mine_abs < MORPH_INVERTED && mine < worst_own) {
                worst = j;
                worst_own = mine;
            }
        }
        if (worst < 0) break;
        bad[worst] = BadCause::Unlike;
    }
    // A lead's timing against its neighbours', each lead timed by its own
    // downstroke as its activation is measured: its strokes in its typical
    // complex over the complexes the good leads share (found as the
    // beat-by-beat level finds them).
    const std::vector<int> peaks = complex_peaks(good_shapes);
    if (peaks.empty()) return bad;
    std::array<bool, LEADS> border{};
    for (int j = 0; j < LEADS; ++j) border[j] = on_border(places, j, near[j]);
    // Leads already found unlike keep their strokes and typical complex
    // too: their swap's partner is sought by exchanging the two.
    std::array<Strokes, LEADS> stroke;
    for (int j = 0; j < LEADS; ++j)
        if (bad[j] == BadCause::None || bad[j] == BadCause::Unlike) stroke[j] = strokes(shapes[j], peaks);
    // A pair's lags (b later than a), the first by their steepest falls.
    // A lead upside down to its neighbour falls where the neighbour rises,
    // so such a pair lags by the mean of the fall against the rise each way,
    // or by either alone. A pair of the same polarity also lags by its
    // rises after the falls: between an RS and a QS complex the falls jump
    // while those rises do not. Leads of one shape, or exactly inverted,
    // give one lag every way, so only where the shapes change does a pair
    // have a choice.
    // Each ordered pair's once: the search below asks for them again for
    // every lead it judges, round after round.
    std::map<std::pair<int, int>, std::vector<double>> lags_of;
    const auto pair_lags = [&](int a, int b) -> const std::vector<double>& {
        const auto [it, added] = lags_of.try_emplace({a, b});
        std::vector<double>& lags = it->second;
        if (!added) return lags;
        const Strokes &sa = stroke[a], &sb = stroke[b];
        if (std::isnan(sa.fall) || std::isnan(sb.fall)) return lags;
        if (like(a, b).inverse) {
            lags = {0.5 * ((sb.rise - sa.fall) + (sb.fall - sa.rise)), sb.rise - sa.fall, sb.fall - sa.rise};
        } else {
            lags = {sb.fall - sa.fall};
            if (!std::isnan(sa.rise_after) && !std::isnan(sb.rise_after)) lags.push_back(sb.rise_after - sa.rise_after);
        }
        return lags;
    };
    // Whether a pair's lags differ by more than a lead may be off: a line
    // where the falls jump runs between them.
    const auto jumps = [&](int a, int b) {
        const std::vector<double>& lags = pair_lags(a, b);
        if (lags.empty()) return false;
        const auto [lo, hi] = std::minmax_element(lags.begin(), lags.end());
        return *hi - *lo > TIMING_OFFSET;
    };
    // The first lag, and the lag nearest to what the gradient expects.
    const auto first_lag = [&](int a, int b) {
        const std::vector<double>& lags = pair_lags(a, b);
        return lags.empty() ? 0.0 : lags.front();
    };
    const auto nearest_lag = [&](int a, int b, double expected) {
        const std::vector<double>& lags = pair_lags(a, b);
        double best = lags.empty() ? 0.0 : lags.front();
        for (const double v : lags)
            if (std::abs(v - expected) < std::abs(best - expected)) best = v;
        return best;
    };
    // A lead's timing and its interpolation. The gradient of the
    // neighbours' times from the first lags among them (the lead's own left
    // out, so that its error cannot bend the gradient); then what that
    // gradient leaves of each of the lead's own lags to them, whose median
    // is the lead's offset. Where a line along which the falls jump runs
    // among the neighbours (a pair of them whose lags differ by more than
    // TIMING_OFFSET), the leads beside it disagree with the neighbours
    // across it but not with those on their side, while a swapped lead
    // disagrees with all: there a lead is off only when TIMING_AGREEMENT of
    // its neighbours put it off the same way. The same gradient places the
    // neighbours' typical complexes where the lead's should be, for its
    // residual.
    struct Judged {
        bool timed = false;
        bool jumping = false;  // a line where the falls jump runs among the neighbours
        double offset = 0.0;
        double residual = std::numeric_limits<double>::quiet_NaN();
    };
    std::array<std::vector<double>, LEADS> typical;
    for (int j = 0; j < LEADS; ++j)
        if (bad[j] == BadCause::None || bad[j] == BadCause::Unlike) typical[j] = typical_complex(shapes[j], peaks);
    // Lead j's complex judged at lead `at`'s place, against `at`'s
    // neighbours (j itself left out): at its own place, its timing and
    // residual; at another's, whether it would fit there.
    const auto judge_at = [&](int j, int at) {
        Judged out;
        std::vector<int> around = good_among(wide[at], bad);
        std::erase(around, j);
        std::vector<PairLag> among;
        for (const auto& [k, m] : neighbouring_pairs(around)) among.push_back({k, m, first_lag(k, m)});
        const auto g = time_gradient(places, among);
        if (!g || around.size() < 3) return out;
        std::vector<double> off;
        for (const int k : around) {
            const double expected = (*g)[0] * (places[k].x - places[at].x) + (*g)[1] * (places[k].y - places[at].y);
            off.push_back(expected - nearest_lag(j, k, expected));
        }
        out.jumping = std::any_of(among.begin(), among.end(), [&](const PairLag& p) { return jumps(p.a, p.b); });
        const double agreement = out.jumping ? TIMING_AGREEMENT : 0.5;
        const double early = quantile_of(off, 1.0 - agreement), late = quantile_of(off, agreement);
        out.offset = early > 0.0 ? early : late < 0.0 ? late : 0.0;
        out.timed = true;
        std::vector<Neighbour> placed;
        for (const int k : around)
            placed.push_back({&typical[k], places[k].x - places[at].x, places[k].y - places[at].y, like(j, k).inverse});
        out.residual = residual(typical[j], placed, *g);
        return out;
    };
    const auto judge = [&](int j) { return judge_at(j, j); };
    // Each round judges every good lead; the residuals' usual size around a
    // lead is the median of its good neighbours'.
    std::array<Judged, LEADS> judged;
    const auto judge_all = [&] {
        for (int j = 0; j < LEADS; ++j) judged[j] = bad[j] == BadCause::None ? judge(j) : Judged{};
    };
    const auto usual_residual = [&](int j) {
        std::vector<double> r;
        for (const int k : good_neighbours(j, bad))
            if (!std::isnan(judged[k].residual)) r.push_back(judged[k].residual);
        return r.empty() ? std::numeric_limits<double>::quiet_NaN() : median_of(r);
    };
    // A residual that stands out: over `least`, and over `ratio` times what
    // its neighbours' are (at least RESIDUAL_FLOOR).
    const auto stands_out = [&](int j, double least, double ratio) {
        const double r = judged[j].residual, usual = usual_residual(j);
        return !std::isnan(r) && !std::isnan(usual) && r > least && r > ratio * std::max(usual, RESIDUAL_FLOOR);
    };
    // Timing: the worst-timed lead first, then again without it, so that one
    // far off does not pull its neighbours' gradients off too. At the
    // layout's border the plane of the times is extrapolated and the falls
    // jump on whole bands of leads there: such a lead is flagged only when
    // its complex, too, is unlike its neighbours' interpolation: clearly
    // more than theirs are, or nearly unrelated to it (a swapped lead at a
    // corner spoils its few neighbours' interpolations too).
    judge_all();
    for (;;) {
        int worst = -1;
        double worst_offset = TIMING_OFFSET;
        for (int j = 0; j < LEADS; ++j) {
            if (!judged[j].timed || std::abs(judged[j].offset) <= worst_offset) continue;
            if (border[j] && !(stands_out(j, BORDER_RESIDUAL, BORDER_RESIDUAL_RATIO) || judged[j].residual > UNRELATED))
                continue;
            worst = j;
            worst_offset = std::abs(judged[j].offset);
        }
        if (worst < 0) break;
        bad[worst] = BadCause::Unlike;
        judge_all();  // its neighbours judged again without it
    }
    // Interpolation: a lead inside the layout whose typical complex, where
    // its neighbours' complexes put it, is unlike theirs (a lead swapped
    // with one that activates at nearly its time still has the other's
    // shape, or comes a few ms off): its residual over RESIDUAL_MIN and
    // RESIDUAL_RATIO times its neighbours', or both cues a little: off in
    // time by NEAR_TIMING with a residual over NEAR_RESIDUAL and NEAR_RATIO
    // times its neighbours'. Not where the falls jump among its neighbours:
    // there the shapes change fast, and on a torso with broad complexes
    // clean leads along such a line miss the interpolation as much and are
    // a few ms off too. The most unlike first (by how far it passes its
    // limit), then again.
    const auto unlike_inside = [&](int j) {
        const double r = judged[j].residual, usual = usual_residual(j), off = std::abs(judged[j].offset);
        if (border[j] || !judged[j].timed || judged[j].jumping || std::isnan(r) || std::isnan(usual)) return 0.0;
        const double level = std::max(usual, RESIDUAL_FLOOR);
        double excess = r / std::max(RESIDUAL_MIN, RESIDUAL_RATIO * level);
        if (off > NEAR_TIMING) excess = std::max(excess, r / std::max(NEAR_RESIDUAL, NEAR_RATIO * level));
        return excess;
    };
    for (;;) {
        int worst = -1;
        double worst_excess = 1.0;
        for (int j = 0; j < LEADS; ++j) {
            const double excess = unlike_inside(j);
            if (excess > worst_excess) {
                worst = j;
                worst_excess = excess;
            }
        }
        if (worst < 0) break;
        bad[worst] = BadCause::Unlike;
        judge_all();  // its neighbours judged again without it
    }
    // A swap moves two leads: the partner of a lead found unlike may have
    // been missed (at the border, where the timing needs the residual too,
    // or a few ms off). A good lead away from it is its partner when its
    // complex, judged at the other's place, comes within PAIR_OFFSET ms of
    // the time the neighbours there expect and fits their interpolation
    // PAIR_GAIN times better than it fits its own place, and the other's
    // complex explains its place: either also within PAIR_OFFSET ms, the two
    // exchanged fitting PAIR_GAIN times better than the lead's own and not
    // much worse than the leads around it fit; or, for a lead off in time by
    // more than TIMING_OFFSET ms (at the border, where the plane of the times
    // is extrapolated for any complex placed there), at least half of its
    // offset gone and no worse a fit than its own. A clean lead has no lead
    // elsewhere that explains it, a swapped one has the one that took its
    // place. Each lead found unlike takes one partner at most, the best; the
    // partners found so take none.
    const BadLeads found = bad;
    for (int k = 0; k < LEADS; ++k) {
        if (found[k] != BadCause::Unlike || typical[k].empty() || std::isnan(stroke[k].fall)) continue;
        int partner = -1;
        double partner_gain = PAIR_GAIN;
        for (int j = 0; j < LEADS; ++j) {
            const double own = judged[j].residual, usual = usual_residual(j);
            if (bad[j] != BadCause::None || !judged[j].timed || std::isnan(own) ||
                std::find(wide[k].begin(), wide[k].end(), j) != wide[k].end())
                continue;
            const Judged there = judge_at(j, k);
            if (!there.timed || std::isnan(there.residual) || std::abs(there.offset) > PAIR_OFFSET) continue;
            const double gain = own / std::max(there.residual, RESIDUAL_FLOOR);
            if (gain <= partner_gain) continue;
            const Judged here = judge_at(k, j);
            if (!here.timed || std::isnan(here.residual)) continue;
            const double worse = std::max(there.residual, here.residual);
            const bool both_fit = std::abs(here.offset) <= PAIR_OFFSET && own > PAIR_GAIN * std::max(worse, RESIDUAL_FLOOR) &&
                                  !std::isnan(usual) && worse <= PAIR_USUAL * std::max(usual, RESIDUAL_FLOOR);
            const double off = std::abs(judged[j].offset);
            const bool retimed = off > TIMING_OFFSET && std::abs(here.offset) <= 0.5 * off && here.residual <= own;
            if (both_fit || retimed) {
                partner = j;
                partner_gain = gain;
            }
        }
        if (partner >= 0) bad[partner] = BadCause::Unlike;
    }
    return bad;
}

}  // namespace atmap::conditioning
