// The run from the conditions dialog to the end sequence: set-up, first
// analysis, the home view and command menu loop, and the commands.
#pragma once

#include <functional>

#include "common/records.hpp"
#include "common/state.hpp"
#include "control/recognise.hpp"
#include "platform/platform.hpp"

namespace atmap::control {

// One whole run. Returns after the end sequence (exit command or no-data
// stop). Input/output failures throw IoError and an ended operator throws
// platform::EndOfInput; either way the log, once opened, is flushed and
// closed before the exception leaves.
// `on_compute` (if non-empty) hears what each compute command decided;
// `on_loaded` (if non-empty) may change the samples once they are read,
// before anything looks at them (the desktop's conditioning).
void RUN_PROGRAM(ProgramState& st, platform::Platform& pf,
                 const std::function<void(const ComputeSummary&)>& on_compute = {},
                 const std::function<void(RecordingState&)>& on_loaded = {});

}  // namespace atmap::control
