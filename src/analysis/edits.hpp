// Hand corrections of an analysis, kept beside the recording in a sidecar
// file NAMEedits.csv and never in the classic files. RFC 4180 CSV with a
// header row, one correction a row; a later row for the same beat, lead and
// measure replaces an earlier one:
//   recording   the recording's name (a table's path to it stands for the same)
//   beat_ms     the beat's time_ms as the table writes it: the beat corrected
//   lead        1..64; empty for a whole-beat row
//   measure     "at": the lead's activation time, ms relative to the beat;
//               "excluded": the whole beat is left out of maps and tables
//   automatic   the automatic value the correction replaces (empty: none);
//               kept for the reader, not used when applying
//   corrected   the corrected value; empty: cleared, the lead has no time
// A mark restored to its automatic value has no row.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/beat_record.hpp"

namespace atmap::analysis {

enum class EditMeasure { At, Excluded };

struct Edit {
    std::string recording;
    double beat_ms = 0.0;
    int lead = 0;  // 0: the whole beat
    EditMeasure measure = EditMeasure::At;
    std::optional<double> automatic;
    std::optional<double> corrected;
};

// The sidecar file of a recording NAME.dat: NAMEedits.csv beside it.
std::filesystem::path edits_path(const std::filesystem::path& recording);

// The whole file text: header, then one row per edit (each ending CR LF).
std::string edits_text(const std::vector<Edit>& edits);

// A file's text. Throws FormatError naming the source and line.
std::vector<Edit> parse_edits(std::string_view text, const std::string& source);

// True when the edit is about this beat (the same recording name, whatever
// its folder, and the same beat time).
bool edit_applies(const Edit& e, const BeatRecord& b);

// The beats with the edits applied: an excluded beat is left out; a
// corrected lead takes the value as its fractional and (rounded) integer
// time, a cleared one loses both, and either is flagged Edited.
std::vector<BeatRecord> apply_edits(std::vector<BeatRecord> beats, const std::vector<Edit>& edits);

}  // namespace atmap::analysis
