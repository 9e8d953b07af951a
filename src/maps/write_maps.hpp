// The maps of a recording from its rows of the quality table: the median
// and interquartile-range maps, the contact sheet of every beat, and on
// request one map per beat. All maps of a recording share one time scale,
// so their colours compare. Files are named after the recording:
// NAME_median, NAME_iqr, NAME_beats, NAME_beat007, with the format's extension;
// the maps of recovery times and ARIs have _rt or _ari after NAME
// (NAME_rt_median...), so the activation maps keep their names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "maps/draw.hpp"
#include "maps/summary.hpp"
#include "analysis/quality_table.hpp"

namespace atmap::maps {

struct MapOptions {
    double isochrone = 5.0;  // ms between isochrones
    bool per_beat = false;
    Format format = Format::Png;
    Measure measure = Measure::Activation;
    bool qrs_onset_reference = false;  // the times count from each beat's QRS onset (the colour bar says so)
    Interpolation interpolation = Interpolation::Linear;
};

// An isochrone step as typed: a number of ms from 0.5 to 100; false otherwise.
bool parse_isochrone(std::string_view text, double& ms);

// Throws FormatError naming both when two different recording names (not
// merely spelt differently, like ./r1.dat and r1.dat) have one stem: their
// maps would be written to the same files. For a list of recordings before
// any map is drawn.
void check_map_names(const std::vector<std::string>& recordings);

// The table's beats grouped by recording (its stem), in order of first
// appearance. Throws FormatError as check_map_names does.
std::vector<std::pair<std::string, std::vector<analysis::BeatRecord>>> beats_by_recording(const analysis::QualityTable& table);

// Writes the maps of one recording into dir; returns the files written. Throws IoError.
std::vector<std::filesystem::path> write_recording_maps(const std::string& recording,
                                                        const std::vector<analysis::BeatRecord>& beats, const Layout& layout,
                                                        const MapOptions& options, const std::filesystem::path& dir);

}  // namespace atmap::maps
