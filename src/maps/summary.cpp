#include "maps/summary.hpp"

#include "common/numbers.hpp"
#include "maps/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace atmap::maps {

namespace {

// Each lead's values over the beats (a lead needs one in at least half of
// them), reduced by `of`, which may reorder them; one buffer for all leads.
template <class Of>
MapData per_lead(const std::vector<analysis::BeatRecord>& beats, Measure measure, Of of) {
    MapData m;
    std::vector<double> v;
    v.reserve(beats.size());
    for (int lead = 1; lead <= LEADS; ++lead) {
        v.clear();
        for (const analysis::BeatRecord& b : beats)
            if (const auto t = measure_value(b, lead, measure)) v.push_back(*t);
        if (v.empty() || 2 * v.size() < beats.size()) continue;
        m.value[lead - 1] = of(v);
    }
    return m;
}

// quantile(sorted v, 0.5) without sorting: the two middle order statistics
// alone (nth_element, then the least of those above), in the same formula.
double median_as_quantile(std::vector<double>& v) {
    const double at = 0.5 * static_cast<double>(v.size() - 1);
    const auto below = static_cast<size_t>(std::floor(at));
    const size_t above = std::min(below + 1, v.size() - 1);
    std::nth_element(v.begin(), v.begin() + static_cast<ptrdiff_t>(below), v.end());
    const double lo = v[below];
    const double hi = above == below ? lo : *std::min_element(v.begin() + static_cast<ptrdiff_t>(above), v.end());
    return lo + (at - static_cast<double>(below)) * (hi - lo);
}

// The measure's name in a beat map's title: none for activation, whose
// titles keep their words.
std::string title_prefix(Measure measure) {
    return measure == Measure::Activation ? std::string() : measure_noun(measure) + " of ";
}

}  // namespace

namespace {

// Each measure's name on the command line and in file names, and in titles.
struct MeasureName {
    Measure measure;
    std::string_view code, noun;
};
constexpr MeasureName MEASURE_NAMES[] = {
    {Measure::Activation, "at", "activation time"},
    {Measure::Recovery, "rt", "recovery time"},
    {Measure::Ari, "ari", "activation-recovery interval"},
};

const MeasureName& name_of(Measure measure) {
    for (const MeasureName& n : MEASURE_NAMES)
        if (n.measure == measure) return n;
    return MEASURE_NAMES[0];
}

}  // namespace

bool parse_measure(std::string_view text, Measure& measure) {
    for (const MeasureName& n : MEASURE_NAMES)
        if (n.code == text) {
            measure = n.measure;
            return true;
        }
    return false;
}

std::string measure_code(Measure measure) { return std::string(name_of(measure).code); }

std::string measure_noun(Measure measure) { return std::string(name_of(measure).noun); }

std::optional<double> measure_value(const analysis::BeatRecord& b, int lead, Measure measure) {
    switch (measure) {
    case Measure::Recovery: return b.rt[lead - 1];
    case Measure::Ari: return b.flags[lead - 1] == analysis::LeadFlag::None ? b.ari[lead - 1] : std::nullopt;
    case Measure::Activation: break;
    }
    return b.map_time(lead);
}

double quantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<size_t>(std::floor(at));
    const size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (at - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

MapData beat_map(const analysis::BeatRecord& b, Measure measure) {
    MapData m;
    const bool has_corr = std::isfinite(b.corr);
    m.title = b.recording + " - " + title_prefix(measure) + "beat " + std::to_string(b.beat) + " at " + fixed_text(b.time_ms, 0) + " ms" +
              (has_corr ? ", r = " + fixed_text(b.corr, 4) : "");
    m.caption = "beat " + std::to_string(b.beat) + "  " + fixed_text(b.time_ms, 0) + " ms" +
                (has_corr ? "  r " + fixed_text(b.corr, 4) : "");
    for (int lead = 1; lead <= LEADS; ++lead) m.value[lead - 1] = measure_value(b, lead, measure);
    return m;
}

MapData median_map(const std::string& recording, const std::vector<analysis::BeatRecord>& beats, Measure measure) {
    MapData m = per_lead(beats, measure, median_as_quantile);
    m.title = recording + " - median " + measure_noun(measure) + " of " + std::to_string(beats.size()) + " beats";
    m.caption = "median";
    return m;
}

MapData iqr_map(const std::string& recording, const std::vector<analysis::BeatRecord>& beats, Measure measure) {
    MapData m = per_lead(beats, measure, [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return quantile(v, 0.75) - quantile(v, 0.25);
    });
    m.title = recording + " - interquartile range of the " + measure_noun(measure) + " over " +
              std::to_string(beats.size()) + " beats";
    m.caption = "IQR";
    return m;
}

double round_step(double span, int lines) {
    const double raw = span / std::max(lines, 1);
    if (!(raw > 0.0) || !std::isfinite(raw)) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    if (!(power > 0.0)) return 1.0;  // a span too small for a power of ten
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (f * power >= raw) return f * power;
    return 10.0 * power;
}

Scale scale_for(const std::vector<MapData>& maps, double step, std::string label) {
    double lo = INFINITY, hi = -INFINITY;
    for (const MapData& m : maps)
        for (const auto& v : m.value)
            if (v) {
                lo = std::min(lo, *v);
                hi = std::max(hi, *v);
            }
    Scale s;
    s.label = std::move(label);
    if (lo > hi) lo = hi = 0.0;
    // A coarser step where the values span more than MAX_LEVELS of it.
    s.step = fitting_step(std::min(hi - lo, std::numeric_limits<double>::max()), step);
    if (s.step == 0.0) s.step = 1.0;  // a step that is no step
    s.lo = std::floor(lo / s.step) * s.step;
    s.hi = std::ceil(hi / s.step) * s.step;
    if (s.hi <= s.lo) s.hi = s.lo + s.step;
    return s;
}

Scale activation_time_scale(const std::vector<MapData>& maps, double step) {
    return measure_scale(maps, step, Measure::Activation);
}

Scale measure_scale(const std::vector<MapData>& maps, double step, Measure measure, bool from_qrs_onset) {
    // Recovery times count from the beat like activation times; an ARI is a duration.
    const char* origin = from_qrs_onset ? " (ms, 0 = QRS onset)" : " (ms, 0 = beat time)";
    return scale_for(maps, step, measure_noun(measure) + (measure == Measure::Ari ? " (ms)" : origin));
}

}  // namespace atmap::maps
