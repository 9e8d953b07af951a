// The select command: the operator clicks near one beat of the home view,
// confirms the click, and the nearest R-wave candidate (if it lies within
// 201..3000 ms; the choice itself is beats/selection.hpp) becomes the
// template beat: 51 samples of display lead 1 centred on it. A one-second view of the beat is shown before returning.
#pragma once

#include <cstdint>
#include <functional>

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
// whether it was accepted, cancelled or refused. Every answer is read into
// `answer`; on_selected (if non-empty) hears the time of an accepted
// selection once it is shown, before the beat view is drawn.
void SELECT_BEAT(platform::WindowSystem& ws, const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                 DisplayState& display, FixedText<MENU_ANSWER_LENGTH>& answer,
                 const std::function<void(int32_t)>& on_selected, Language language);

}  // namespace atmap::display
