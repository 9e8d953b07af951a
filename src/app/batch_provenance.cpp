/*
 * Builds the provenance record of a batch run. provenance_path picks where it goes: beside the
 * first table named, else in the output folder, else beside the first recording. provenance_json
 * assembles an ordered JSON object from the command's settings and a RunRecord the caller has
 * filled in. Each helper turns one part of the settings (conditions, template rule, matching,
 * layout) into a small object, choosing between two shapes by the settings. Times are written in
 * UTC to the millisecond, and the text is dumped with bad UTF-8 replaced rather than thrown on.
 */
#include "app/batch_provenance.hpp"

#include <ctime>

#include <nlohmann/json.hpp>

#include "beats/refine.hpp"
#include "common/numbers.hpp"
#include "common/version.hpp"

namespace atmap::app {
namespace {

namespace fs = std::filesystem;
// In the order written here, for a reader.
using json = nlohmann::ordered_json;

// UTC to the millisecond: 2026-12-15T06:34:38.123Z.
std::string utc_text(std::chrono::system_clock::time_point t) {
    // The milliseconds since the epoch are split into whole seconds for gmtime_r and a remainder
    // for the fraction; for example, 1234 ms gives second 1 and ".234Z".
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    // strftime returns the count of characters it wrote, so the string takes exactly that many
    // from the buffer.
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char fraction[8];
    // ".NNNZ" is five characters plus the terminator, which fits the eight-byte buffer.
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(ms % 1000));
    return std::string(text, n) + fraction;
}

std::string path_text(const fs::path& p) { return p.string(); }

// A single-precision condition as its shortest text reads (0.95, not 0.949999988).
double single(float v) { return std::stod(number_text(v)); }

json conditions_json(const BatchCommand& c) {
    const Conditions& k = c.settings.conditions;
    json leads = json::array();
    // Display leads are held as channel numbers; subtracting LEAD_CHANNEL_OFFSET writes them as
    // lead numbers, the inverse of the lead-to-channel step used elsewhere.
    for (int i = 1; i <= 3; ++i) leads.push_back(k.DISPLAY_LEADS(i) - LEAD_CHANNEL_OFFSET);
    return {{"display_leads", leads},
            {"least_correlation", single(k.CORR_MIN)},
            {"r_wave_ratio", single(k.R_RATIO)},
            {"charts", k.PRINT_FLAG == 1}};
}

json template_json(const BatchCommand& c) {
    // A set template_ms means the template came from a click at that time; otherwise the automatic
    // rule was used. Each shape carries its own description, so a reader need not know the code.
    if (c.settings.template_ms)
        return {{"rule", "click"},
                {"ms", *c.settings.template_ms},
                {"description", "the candidate nearest to a click at this time of the home view, within 201..3000 ms"}};
    return {{"rule", "auto"},
            {"description", "of the first four seconds' candidates in 201..3000 ms, the one with the highest median "
                            "best-lag correlation (lags -10..+10 ms) on display lead 1 with all candidates; the "
                            "earliest wins a tie"}};
}

json matching_json(const BatchCommand& c) {
    // The classic rule records only its lag. The refined rule records each beats:: constant it
    // depends on, so the values in force at the run are kept with its tables.
    if (!c.settings.refine)
        return {{"rule", "classic"}, {"lag_ms", MAX_LAG}};
    return {{"rule", "refined"},
            {"lag_ms", beats::REFINE_REACH},
            {"min_beat_spacing_ms", beats::MIN_BEAT_SPACING},
            {"median_beat_window_ms", beats::MORPHOLOGY_HALF},
            {"like_median_beat", beats::LIKE_MEDIAN_BEAT},
            {"median_beat_margin", beats::MEDIAN_BEAT_MARGIN}};
}

json layout_json(const BatchCommand& c) {
    if (!c.layout.empty()) return {{"source", "file"}, {"path", path_text(c.layout)}};
    return {{"source", "built-in"}, {"name", "grid8x8 (schematic 8 x 8, lead order)"}};
}

}  // namespace

fs::path provenance_path(const BatchCommand& command, const std::vector<std::string>& files) {
    // The first non-empty of --table, --summary and --mat wins; for D/run.csv the provenance is
    // D/run.provenance.json.
    for (const fs::path& table : {command.table, command.summary, command.mat})
        if (!table.empty()) return table.parent_path() / (table.stem().string() + ".provenance.json");
    constexpr const char* name = "atmap-batch.provenance.json";
    if (!command.settings.out_dir.empty()) return command.settings.out_dir / name;
    // With no table, no --out and no recording, the path is empty.
    if (files.empty()) return {};
    return fs::path(files.front()).parent_path() / name;
}

std::string provenance_json(const BatchCommand& command, const RunRecord& run) {
    // The command line and written paths are copied into JSON arrays first. ordered_json keeps the
    // keys in the order listed below.
    json arguments = json::array();
    for (const std::string& a : run.arguments) arguments.push_back(a);
    json written = json::array();
    for (const fs::path& p : run.written) written.push_back(path_text(p));
    const batch::Settings& s = command.settings;
    json j = {
        {"program", "atmap batch"},
        {"version", VERSION},
        {"command_line", arguments},
        {"working_folder", path_text(run.working_folder)},
        {"started", utc_text(run.started)},
        {"ended", utc_text(run.ended)},
        {"conditions", conditions_json(command)},
        {"template", template_json(command)},
        {"matching", matching_json(command)},
        {"conditioning", {{"baseline", s.conditioning.baseline},
                          {"mains_hz", s.conditioning.mains},
                          {"detect_bad", s.detect_bad},
                          {"repair", s.repair}}},
        {"recovery", s.recovery},
        {"reference", s.qrs_onset_reference ? "qrs-onset" : "beat"},
        {"layout", layout_json(command)},
        {"outputs_folder", s.out_dir.empty() ? json("beside each recording") : json(path_text(s.out_dir))},
        {"recordings", {{"analysed", run.recordings}, {"failed", run.failed}, {"warned", run.warned}}},
        {"tables", written},
    };
    // A name that is not UTF-8 (a Shift-JIS one, say) cannot be JSON text: its bad bytes become U+FFFD.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace atmap::app
