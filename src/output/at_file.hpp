// The activation-time file's content and the emptying of the beat table.
// The save command opens the file, calls WRITE_AT_FILE, and empties the
// table whatever the operator answered.
#pragma once

#include "common/records.hpp"
#include "common/state.hpp"

namespace atmap::output {

// The whole file: the beat count, then per beat its time and its 64
// activation times (six 12-column fields a line on an 80-column sink).
void WRITE_AT_FILE(RecordSink& file, const ActivationState& activation);

// Rows 1..BEAT_COUNT of the table and their times set to 0, then BEAT_COUNT = 0.
void EMPTY_BEAT_TABLE(ActivationState& activation);

}  // namespace atmap::output
