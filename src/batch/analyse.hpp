// One recording analysed without an operator or a screen: the run an
// operator makes who accepts the given conditions, names the recording,
// selects one beat, computes once, saves and ends, with the same files
// written (activation times, log, chart images drawn off screen). The base
// name is the file's stem, of any length; outputs go beside the recording or
// into one folder. Every run has its own state, so runs may go in parallel.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/beat_record.hpp"
#include "analysis/recording_quality.hpp"
#include "common/state.hpp"
#include "conditioning/bad_leads.hpp"
#include "conditioning/condition.hpp"

namespace atmap::batch {

struct Settings {
    Conditions conditions = default_conditions();
    std::optional<int32_t> template_ms;  // the click time (ms) choosing the template; empty: the most typical beat
    std::filesystem::path out_dir;       // empty: beside the recording
    bool recovery = false;               // also measure the recovery times and ARIs (and the fiducials)
    bool qrs_onset_reference = false;    // the tables' and maps' times count from each beat's QRS onset
    // Fills the recording in memory from a file that is not the program's own
    // (*.dat), such as an import of a standard format; empty: every file is read
    // as a recording of the program's own format. Throws IoError.
    std::function<void(const std::filesystem::path&, RecordingState&)> import;
    conditioning::Options conditioning;  // wander and hum removed before the analysis (off)
    bool refine = false;                 // the refined matching (off: the operator's)
    bool detect_bad = false;             // bad leads flagged
    bool repair = false;                 // bad leads found, replaced from their neighbours and flagged repaired
    conditioning::Places places = conditioning::grid_places();  // the electrodes, for both
};

struct Result {
    std::filesystem::path file;
    bool ok = false;
    std::string cause;            // why it failed (empty when ok)
    std::string note;             // what the user should know of a recording that was analysed (or empty)
    int32_t candidates = 0;       // R-wave candidates of the whole record (0 before matching)
    int32_t template_time = 0;    // ms of the template beat (0 when none was chosen)
    std::vector<analysis::BeatRecord> beats;  // the saved table, row by row, named after the file
    analysis::Quality quality;    // matching and rhythm, and the warnings (when ok)
    conditioning::BadLeads bad{}; // the bad leads found (detect_bad or repair)
    bool warned() const { return ok && !quality.warnings.empty(); }
};

// The output files of a recording: `folder` (or the recording's own when
// empty) / stem + "at.txt", "log.txt", "at1.bmp".."at5.bmp" (without
// `images`, the images' names are left empty).
struct OutputNames {
    std::filesystem::path at_file;
    std::filesystem::path log_file;
    std::array<std::filesystem::path, IMAGE_COUNT> images;
};
OutputNames output_names(const std::filesystem::path& recording, const std::filesystem::path& folder,
                         bool images = true);

// The whole run of one recording. Never throws for a bad recording or an
// unwritable output: the result says what failed.
Result analyse_file(const std::filesystem::path& recording, const Settings& settings);

// The same in a state the caller keeps for its next recordings: the run
// starts as in a fresh state, with only what the loading and the detection
// do not overwrite before reading it zeroed (about 0.1 MB of the 15).
Result analyse_file(const std::filesystem::path& recording, const Settings& settings, ProgramState& state);

}  // namespace atmap::batch
