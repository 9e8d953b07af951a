// The save command: shows the beat count, asks, writes the activation-time
// file on a yes, and empties the beat table whatever the answer.
#pragma once

#include "common/state.hpp"
#include "platform/files.hpp"
#include "platform/window.hpp"

namespace atmap::output {

void SAVE_AT_FILE(platform::Window& command, const platform::DriveMap& drives, const FileNames& names,
                  ActivationState& table, ControlState& control);

}  // namespace atmap::output
