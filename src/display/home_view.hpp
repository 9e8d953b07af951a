// The home view: the first four seconds of the three display leads overlaid
// in one band, with a vertical marker at every R-wave candidate. Drawn into
// the window that currently receives graphics output (the command window).
#pragma once

#include "common/state.hpp"
#include "platform/window.hpp"

namespace atmap::display {

// Clears the target window, draws the leads, re-sorts the candidates and
// draws their markers, latest first.
void HOME_VIEW(platform::WindowSystem& ws, BeatsState& beats, DisplayState& display);

}  // namespace atmap::display
