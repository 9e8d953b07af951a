// Import of recordings in standard formats (EDF, BDF, GDF and every other
// format BioSig reads) into the program's own recording: 32 s of up to 72
// signals from a start time, at 1 kHz, as 16-bit values. Samples go through
// the file's own calibration to microvolts, through libsoxr when the
// signal's rate is not 1 kHz, then through the gain (µV per unit) to the
// nearest integer, clipped to 16 bits. The result is the recording in
// memory, exactly as loading its file would leave it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/state.hpp"
#include "formats/channel_map.hpp"

namespace atmap::formats {

struct ImportOptions {
    double start_seconds = 0.0;  // where the 32 s begin in the source
    std::optional<double> gain;  // µV per unit of the output; chosen from the data when empty
    unsigned threads = 1;        // signals resampled at once: the batch's workers are its parallelism
    bool through_biosig = false; // EDF and BDF too through BioSig's read, the reader the direct one must equal
};

struct ImportedSignal {
    int channel = 0;    // 1..72
    int number = 0;     // the source signal's 1-based number
    std::string label;  // as the file spells it, blanks trimmed, shown as shown_label shows it
    double rate = 0.0;  // Hz of the source signal
};

struct ImportReport {
    std::vector<ImportedSignal> signals;  // in the map's order
    double gain = 1.0;                    // µV per unit used
    bool gain_chosen = false;             // chosen from the data rather than given
    double peak_microvolts = 0.0;         // largest magnitude of the mapped 32 s
    long long clipped = 0;                // output samples beyond 16 bits (or not numbers), clipped
    bool read_directly = false;           // EDF or BDF records read straight from the file, not through BioSig
};

// Fills rec's RAW_BYTES, RAW_VALUES and SAMPLES from `file`; unmapped
// channels are zero. Throws IoError for an EDF or BDF whose header does not
// hold together (check_edf_header), a file BioSig cannot read, a map naming
// no signal of it, a signal not in volts or without a range of digital and
// physical values, a source shorter than 32 s from the start, or a bad gain.
ImportReport import_recording(const std::filesystem::path& file, const ChannelMap& map, const ImportOptions& options,
                              RecordingState& rec);

// The gain chosen for data whose largest magnitude is `peak_microvolts`:
// the smallest of 1, 2 or 5 times a power of ten that keeps it within 16 bits.
double choose_gain(double peak_microvolts);

// A label as reports and messages show it, safe on a terminal: a control
// byte (C0, DEL, C1) or a byte that is not part of UTF-8 text as \xHH, and
// at most SHOWN_LABEL_LENGTH characters, then "...".
constexpr size_t SHOWN_LABEL_LENGTH = 32;
std::string shown_label(std::string_view label);

}  // namespace atmap::formats
