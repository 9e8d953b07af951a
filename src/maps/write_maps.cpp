/*
 * Writes one recording's map files and returns their paths in the order written. One map per beat
 * plus the median map are drawn on a single shared scale, so their colours compare. The
 * interquartile-range map gets its own scale, which starts at 0. The median, IQR and contact-sheet
 * files are always written; one file per beat is written only when per_beat is set.
 */
#include "maps/write_maps.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "maps/score.hpp"

namespace atmap::maps {

namespace {

// Caps the number of levels round_step may give the IQR map's scale.
constexpr int SPREAD_LINES = 6;  // at most this many contours on the spread map

std::string beat_suffix(int beat) {
    std::string n = std::to_string(beat);
    // The beat number is zero-padded to three digits: 7 gives "_beat007", while 1234 stays
    // "_beat1234".
    return "_beat" + std::string(n.size() < 3 ? 3 - n.size() : 0, '0') + n;
}

// Activation maps keep their names; the others carry their measure.
std::string measure_suffix(Measure measure) {
    return measure == Measure::Activation ? std::string() : "_" + measure_code(measure);
}

}  // namespace

std::vector<std::filesystem::path> write_recording_maps(const std::string& recording,
                                                        const std::vector<analysis::BeatRecord>& beats, const Layout& layout,
                                                        const MapOptions& o, const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> written;
    // Each name is recorded as it is made, so the returned list follows the order of the writes.
    auto path = [&](const std::string& suffix) {
        written.push_back(dir / (recording + measure_suffix(o.measure) + suffix + extension(o.format)));
        return written.back();
    };
    std::vector<MapData> tiles;
    for (const analysis::BeatRecord& b : beats) tiles.push_back(beat_map(b, o.measure));
    const MapData median = median_map(recording, beats, o.measure);
    const MapData spread = iqr_map(recording, beats, o.measure);
    // The median joins the beat maps so that the shared scale covers both. The IQR map is kept out
    // because it measures spread, not times.
    std::vector<MapData> all = tiles;
    all.push_back(median);
    const Scale times = measure_scale(all, o.isochrone, o.measure, o.qrs_onset_reference);
    Scale spread_scale = scale_for({spread}, 1.0, "interquartile range (ms)");
    spread_scale.lines = "contours";
    // The spread scale starts at 0 and reaches at least 1 ms. Its step is rounded for at most
    // SPREAD_LINES levels, and its top is then raised to a whole step. For example, a top of 13
    // gives step 5 and a top of 15.
    spread_scale.lo = 0.0;
    spread_scale.hi = std::max(spread_scale.hi, 1.0);
    spread_scale.step = round_step(spread_scale.hi, SPREAD_LINES);
    spread_scale.hi = std::ceil(spread_scale.hi / spread_scale.step) * spread_scale.step;

    write_map(path("_median"), o.format, layout, median, times, o.interpolation);
    write_map(path("_iqr"), o.format, layout, spread, spread_scale, o.interpolation);
    write_contact_sheet(path("_beats"), o.format, layout, tiles, times,
                        recording + " - " + (o.measure == Measure::Activation ? "" : measure_noun(o.measure) + ", ") +
                            std::to_string(beats.size()) + " beats",
                        o.interpolation);
    if (o.per_beat)
        for (size_t i = 0; i < beats.size(); ++i) write_map(path(beat_suffix(beats[i].beat)), o.format, layout, tiles[i], times, o.interpolation);
    return written;
}

}  // namespace atmap::maps
