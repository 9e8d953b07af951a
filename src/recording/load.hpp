// Loading the recording: 32,000 frames of 72 big-endian 16-bit samples
// (4,608,000 bytes, no header) read in one go and laid out in SAMPLES,
// channel fastest, with rows 32,001..32,800 zero. The file is opened
// read-only; a missing or short file ends the run with an IoError.
#pragma once

#include "common/records.hpp"
#include "common/state.hpp"
#include "platform/files.hpp"

namespace atmap::recording {

// Writes the loading line to the main window, reads the file named by
// RECORDING_PATH into RAW_BYTES and converts it (CONVERT_RECORDING).
void LOAD_RECORDING(const FileNames& names, const platform::DriveMap& drives, RecordSink& main_window,
                    RecordingState& rec, Language language);

// RAW_BYTES -> RAW_VALUES (big-endian pairs, two's complement) -> SAMPLES,
// and the 800 rows after the recording set to zero. No input/output.
void CONVERT_RECORDING(RecordingState& rec);

}  // namespace atmap::recording
