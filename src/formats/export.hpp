// Export of a recording, and of the beats of its activation-time file, as
// EDF+ or BDF+ through EDFlib, so that both open together in a standard
// viewer. All 72 channels are written in microvolts: channels 1..8 labelled
// ch1..ch8, leads 1..64 (channels 9..72) lead1..lead64. Row r of the
// recording (the program's time r ms) is sample r - 1, at (r - 1) ms.
#pragma once

#include <filesystem>

#include "common/state.hpp"

namespace atmap::formats {

// The smallest gain exported: 1/32768 uV per unit, at which the physical
// minimum is -1 uV. From it up, the header's 8-character physical minimum and
// maximum keep digits enough that every value reads back as the same unit;
// below it they lose them, and far enough below both are written as 0.
constexpr double MIN_EXPORT_GAIN = 1.0 / 32768;

struct ExportOptions {
    double gain = 1.0;         // µV per unit of the recording
    bool activations = false;  // also annotate each lead's activation instant
    bool recoveries = false;   // also annotate each lead's recovery instant (measured as batch --recovery does)
};

// Writes `rec` to `file` (.edf: EDF+, 16-bit; .bdf: BDF+, 24-bit), with one
// annotation "beat" at each beat of `beats` when given and, with
// options.activations, one "lead L" at each measured activation and, with
// options.recoveries, one "rt lead L" at each recovery instant. The file is
// written whole or not at all: into a temporary file beside it, renamed over
// it when complete; a symbolic link at its name is refused. Throws IoError
// naming the file and the cause, or --gain for a gain the header cannot hold.
void export_recording(const RecordingState& rec, const ActivationState* beats, const std::filesystem::path& file,
                      const ExportOptions& options);

// The label of a channel in exported files.
std::string channel_label(int channel);

}  // namespace atmap::formats
