// The activation-time file's content. The save command opens the file,
// calls WRITE_AT_FILE, and empties the table whatever the operator answered.
#pragma once

#include <filesystem>

#include "common/records.hpp"
#include "common/state.hpp"

namespace atmap::output {

// The whole file: the beat count, then per beat its time and its 64
// activation times (six 12-column fields a line on an 80-column sink).
void WRITE_AT_FILE(RecordSink& file, const ActivationState& activation);

// Reads an activation-time file back into the beat table (BEAT_COUNT,
// BEAT_TIMES, AT_TABLE; the rest of the table zero). Throws IoError for a
// file that is missing or does not hold a table the program writes.
void read_at_file(const std::filesystem::path& path, ActivationState& activation);

}  // namespace atmap::output
