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

#include <filesystem>

#include "common/state.hpp"

namespace atmap::formats {

// Writes `rec` to `file` with the beats of `beats` (none when null). Throws IoError naming the file.
void export_mat(const RecordingState& rec, const ActivationState* beats, const std::filesystem::path& file,
                double gain);

// Whether a file name asks for a MATLAB file (.mat, in any case).
bool is_mat(const std::filesystem::path& file);

}  // namespace atmap::formats
