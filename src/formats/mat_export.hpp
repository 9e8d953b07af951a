// Export of a recording, and of the beats of its activation-time file, as a
// MATLAB file (level 5, compressed; MATLAB's load and scipy.io.loadmat read
// it) through libmatio. Variables, MATLAB's rows first:
//   samples        int16, 32000 x 72: the recording as stored
//   gain_uv        microvolts per unit of the samples
//   beat_times_ms  beats x 1: each beat's time, ms from the start
//   at_ms          beats x 64: each lead's activation time, ms from its
//                  beat (the quality table's at_ columns); NaN where none
//   version        the program's version
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/beat_record.hpp"
#include "common/state.hpp"

namespace atmap::formats {

// Writes `rec` to `file` with the beats of `beats` (none when null). Throws IoError naming the file.
void export_mat(const RecordingState& rec, const ActivationState* beats, const std::filesystem::path& file,
                double gain);

// A batch run as one MATLAB file (level 5, compressed), for `atmap batch
// --mat`: one variable `recordings`, a 1 x N struct array, element by
// element the recordings of the run with the fields
//   file, status, cause   as the summary table has them (status ok, warn or failed)
//   template_ms, candidates
//   beat_times_ms, corr, lag_ms        beats x 1
//   at_ms, atf_ms                      beats x 64, NaN where none (the table's at_, atf_)
//   flags            beats x 1 cell of the table's flags text ('' when none)
//   rt_ms, ari_ms    beats x 64, only when recovery was measured
//   conditions       struct: leads (1 x 3), corr_min, r_ratio, template ('auto' or the click in ms)
//   version          the program's version
//   layout           (when the run has one) struct: x, y (64 x 1), panel (64 x 1 cell)
struct MatRecording {
    std::string file;
    std::string status;
    std::string cause;
    int32_t template_ms = 0;
    int32_t candidates = 0;
    const std::vector<analysis::BeatRecord>* beats = nullptr;  // null: none (a failed recording)
};

struct MatLayout {
    std::array<double, LEADS> x{}, y{};  // index lead - 1
    std::array<std::string, LEADS> panel;
};

struct MatBatch {
    std::vector<MatRecording> recordings;
    Conditions conditions = default_conditions();
    std::optional<int32_t> template_click;  // none: the automatic choice
    bool recovery = false;
    std::optional<MatLayout> layout;
};

// Writes the file whole (a failure leaves an old one as it was). Throws IoError naming the file.
void export_batch_mat(const MatBatch& batch, const std::filesystem::path& file);

// Whether a file name asks for a MATLAB file (.mat, in any case).
bool is_mat(const std::filesystem::path& file);

}  // namespace atmap::formats
