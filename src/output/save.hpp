// The save command: shows the beat count, asks until the answer is a yes or
// a no word (y, yes, n, no in their cases), writes the activation-time file
// on a yes, and empties the beat table either way. With no beat in the
// table it says there is nothing to save instead, asking nothing.
#pragma once

#include "common/state.hpp"
#include "platform/files.hpp"
#include "platform/window.hpp"

namespace atmap::output {

void SAVE_AT_FILE(platform::Window& command, const platform::DriveMap& drives, const FileNames& names,
                  ActivationState& table, ControlState& control, Language language);

}  // namespace atmap::output
