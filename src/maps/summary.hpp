// What one map shows: a title and a value per lead (none = drawn hollow,
// left out of the interpolation), and the colour scale it is drawn on.
// Beat maps show each beat's times of one measure (activation, recovery or
// ARI); the summary maps show per lead the median and the interquartile
// range over a recording's beats.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/beat_record.hpp"

namespace atmap::maps {

struct MapData {
    std::string title;
    std::string caption;  // short, for a contact-sheet tile
    std::array<std::optional<double>, LEADS> value{};  // index lead - 1
};

// What a map shows per lead.
enum class Measure : unsigned char { Activation, Recovery, Ari };

// The measure as typed (at, rt, ari); false otherwise.
bool parse_measure(std::string_view text, Measure& measure);

// Its name in titles: "activation time", "recovery time", "activation-recovery interval".
std::string measure_noun(Measure measure);
// "at", "rt", "ari": as the command line and file names write it.
std::string measure_code(Measure measure);

// A lead's value of the measure in a beat: the activation time map_time
// gives; the recovery time where there is one; the ARI where there is one
// and the activation time is not flagged.
std::optional<double> measure_value(const analysis::BeatRecord& beat, int lead, Measure measure);

struct Scale {
    double lo = 0.0, hi = 1.0;  // the colour map's ends
    double step = 5.0;          // isochrones and colour-bar ticks
    std::string label;          // of the colour bar
    std::string lines = "isochrones";  // what the lines at each step are called
};

// A beat's map: its values of the measure (activation times fractional
// where present), titled with the recording, the measure (unless activation),
// beat number, time and correlation (when it is known, not NaN).
MapData beat_map(const analysis::BeatRecord& beat, Measure measure = Measure::Activation);

// Median and interquartile range per lead over the beats. A lead counts
// only in the beats where it has a time and no flag, and needs such a time
// in at least half of the beats: otherwise it is drawn hollow.
MapData median_map(const std::string& recording, const std::vector<analysis::BeatRecord>& beats,
                   Measure measure = Measure::Activation);
MapData iqr_map(const std::string& recording, const std::vector<analysis::BeatRecord>& beats,
                Measure measure = Measure::Activation);

// The quantile q (0..1) of sorted values, interpolated between neighbours.
double quantile(const std::vector<double>& sorted, double q);

// A scale covering every value of the maps, widened to whole steps; a step
// is doubled where the values span more than MAX_LEVELS of it.
Scale scale_for(const std::vector<MapData>& maps, double step, std::string label);

// The one scale of a recording's activation-time maps (its beats and their
// median), so that their colours compare wherever they are drawn.
Scale activation_time_scale(const std::vector<MapData>& maps, double step);

// The same for a measure's maps, its name on the colour bar, and where its
// times count from (the beat, or each beat's QRS onset).
Scale measure_scale(const std::vector<MapData>& maps, double step, Measure measure, bool from_qrs_onset = false);

// A round step (1, 2 or 5 times a power of ten) giving at most `lines` levels over span.
double round_step(double span, int lines);

}  // namespace atmap::maps
