// The maps' names and options, apart from their drawing: a command checks
// them before the drawing (and Cairo, which a program loads only when it
// draws) is needed.
#include <algorithm>
#include <filesystem>
#include <map>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "maps/score.hpp"
#include "maps/write_maps.hpp"

namespace atmap::maps {

// Recognises only the three lowercase names; on any other text it returns false and leaves
// `format` as it was.
bool parse_format(std::string_view t, Format& format) {
    if (t == "png") format = Format::Png;
    else if (t == "svg") format = Format::Svg;
    else if (t == "pdf") format = Format::Pdf;
    else return false;
    return true;
}

// Any value other than Png or Svg falls through to ".pdf".
const char* extension(Format format) {
    return format == Format::Png ? ".png" : format == Format::Svg ? ".svg" : ".pdf";
}

// Accepts 0.5 to 100 inclusive. Text that parse_decimal rejects, or a value outside that range,
// returns false and leaves `ms` unchanged.
bool parse_isochrone(std::string_view text, double& ms) {
    const auto v = parse_decimal(text);
    if (!v || *v < 0.5 || *v > 100.0) return false;
    ms = *v;
    return true;
}

void check_map_names(const std::vector<std::string>& recordings) {
    std::map<std::string, std::string> first;  // stem -> the first name with it
    for (const std::string& name : recordings) {
        // emplace keeps the first name seen for a stem, so every later name with that stem is
        // compared against that first one.
        const auto [it, added] = first.emplace(recording_stem(name), name);
        // Repeats of one recording are allowed: the same text, or paths that lexically normalise
        // alike, such as "a/b" and "a/./b".
        if (added || it->second == name ||
            std::filesystem::path(it->second).lexically_normal() == std::filesystem::path(name).lexically_normal())
            continue;
        throw FormatError("recordings '" + printable(it->second) + "' and '" + printable(name) + "' are both named " +
                          printable(it->first) + ": their maps would be written to the same files");
    }
}

std::vector<std::pair<std::string, std::vector<analysis::BeatRecord>>> beats_by_recording(const analysis::QualityTable& table) {
    std::vector<std::string> names;
    for (const analysis::BeatRecord& b : table.beats) names.push_back(b.recording);
    // The name check runs over all beats before any grouping, so a clash throws before anything is
    // built.
    check_map_names(names);
    std::vector<std::pair<std::string, std::vector<analysis::BeatRecord>>> out;
    for (const analysis::BeatRecord& b : table.beats) {
        const std::string name = recording_stem(b.recording);
        auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == name; });
        // A new stem is appended, so groups keep the order in which their stems first appear in
        // the table, and beats keep table order within each group.
        if (it == out.end()) it = out.insert(out.end(), {name, {}});
        it->second.push_back(b);
    }
    return out;
}

}  // namespace atmap::maps
