// CLEARSCREEN of a named window rather than the target: the main window is
// never the target, yet its dialog ends by clearing it.
#pragma once

#include "platform/window.hpp"

namespace atmap::platform {

void clear_window(WindowSystem& ws, Window& w);

}  // namespace atmap::platform
