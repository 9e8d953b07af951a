// What the program sees of its platform: the windows and the drives.
#pragma once

#include "platform/files.hpp"
#include "platform/window.hpp"

namespace atmap::platform {

struct Platform {
    explicit Platform(Operator& op) : windows(op) {}
    DriveMap drives;
    WindowSystem windows;
};

}  // namespace atmap::platform
