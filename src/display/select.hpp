// The select command: the operator clicks near one beat of the home view,
// confirms the click, and the nearest R-wave candidate (if it lies within
// 201..3000 ms) becomes the template beat: 51 samples of display lead 1
// centred on it. A one-second view of the beat is shown before returning.
#pragma once

#include "common/records.hpp"
#include "common/state.hpp"
#include "platform/window.hpp"

namespace atmap::display {

// Waits for one left or right press in the target window (crosshair cursor)
// and gives its normalised x: pixel column * 0.001 for a left press, 0.5
// for anything else.
float SELINTVL(platform::WindowSystem& ws);

// The click time of a normalised x: trunc((x - FRAME_LEFT) / X_SCALE), formed in double.
int32_t click_time(const PlotFrame& f, float x);

// The whole select command; it returns to the caller's home view and menu
// whether it was accepted, cancelled or refused.
void SELECT_BEAT(platform::WindowSystem& ws, ProgramState& st, RecordSink& log);

}  // namespace atmap::display
