// Loading the recording: 32,000 frames of 72 big-endian 16-bit samples
// (4,608,000 bytes, no header) read in one go and laid out in SAMPLES,
// channel fastest, with rows 32,001..32,800 zero. The file is opened
// read-only; a missing or short file, or one that is not a regular file,
// ends the run with an IoError.
#pragma once

#include <functional>
#include <string>

#include "common/records.hpp"
#include "common/state.hpp"
#include "platform/files.hpp"

namespace atmap::recording {

// Writes the loading line to the main window, reads the file named by
// RECORDING_PATH into RAW_BYTES and converts it (CONVERT_RECORDING). A file
// longer than a recording is read as far as needed and `notice` (if set)
// is told its length once.
void LOAD_RECORDING(const FileNames& names, const platform::DriveMap& drives, RecordSink& main_window,
                    RecordingState& rec, Language language,
                    const std::function<void(const std::string&)>& notice = {});

// RAW_BYTES (big-endian pairs, two's complement) -> SAMPLES,
// and the 800 rows after the recording set to zero. No input/output.
void CONVERT_RECORDING(RecordingState& rec);

// The file's first RECORDING_BYTES read and converted into SAMPLES (the 800
// rows after the recording zero) a chunk at a time, each converted while it
// is still in the cache: the same samples as read_exact into RAW_BYTES and
// CONVERT_RECORDING, with half the memory traffic. RAW_BYTES is not written:
// for callers that read nothing but SAMPLES. Returns the file's length;
// throws IoError as read_exact does. `rows_done` (if set) is told after each
// chunk which rows (1-based, first..last) it completed, while they are in the cache.
long long read_samples(const std::filesystem::path& file, const std::string& display_name, RecordingState& rec,
                       const std::function<void(int first, int last)>& rows_done = {});

// The same conversion for frames first_frame.. (1-based) only, after a few
// bytes of RAW_BYTES changed: what the fuzzing of patched recordings needs.
void convert_frames(RecordingState& rec, int first_frame, int frame_count);

}  // namespace atmap::recording
