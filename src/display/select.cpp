// The select command. The prompts, the confirmation and the refusal go to
// the command window; the selected point goes to the main window, which
// leaves the command window the target of the clear and the beat view.
#include "display/select.hpp"

#include <cassert>
#include <cmath>
#include <functional>

#include "beats/selection.hpp"
#include "common/answers.hpp"
#include "common/texts.hpp"
#include "display/plot.hpp"

namespace atmap::display {
namespace {

inline constexpr int VIEW_BEFORE = 200;    // ms of the beat view before the beat
inline constexpr int VIEW_SAMPLES = 1000;  // ms of the beat view

// The one-second view of the selected beat, three leads overlaid on the
// home view's vertical scale, spread over the home view's width.
void draw_beat_view(platform::WindowSystem& ws, const RecordingState& rec, const Conditions& conditions,
                    const BeatsState& beats, DisplayState& d) {
    PlotFrame& f = d.PLOT_FRAME;
    for (int i = 1; i <= VIEW_SAMPLES; ++i)
        for (int j = 1; j <= 3; ++j)
            d.TEMPLATE_VIEW(i, j) = rec.SAMPLES(conditions.DISPLAY_LEADS(j), d.SELECTED_TIME - VIEW_BEFORE + i);

    const double step = (double(f.FRAME_RIGHT) - double(f.FRAME_LEFT)) / 1000.0;
    for (int j = 1; j <= 3; ++j) {
        for (int i = 1; i <= VIEW_SAMPLES; ++i) {
            f.PLOT_X(i) = frame_x(f, step, beats.TIME_AXIS(i));
            f.PLOT_Y(i) = frame_y(f, d.TEMPLATE_VIEW(i, j));
        }
        GPL(ws, f.SEGMENT_POINTS, f.PLOT_X.data(), f.PLOT_Y.data());
    }
}

}  // namespace

float SELINTVL(platform::WindowSystem& ws) {
    float x = 0.5f;
    ws.SETMOUSECURSOR(platform::Cursor::Cross);
    const platform::MouseEvent e = ws.WAITONMOUSEEVENT(platform::MOUSE_LBUTTONDOWN | platform::MOUSE_RBUTTONDOWN);
    if (e.event == platform::MOUSE_LBUTTONDOWN) x = static_cast<float>(double(e.x) * 0.001);
    return x;
}

int32_t click_time(const PlotFrame& f, float x) {
    return static_cast<int32_t>(std::trunc((double(x) - double(f.FRAME_LEFT)) / double(f.X_SCALE)));
}

void SELECT_BEAT(platform::WindowSystem& ws, const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                 DisplayState& display, FixedText<MENU_ANSWER_LENGTH>& answer,
                 const std::function<void(int32_t)>& on_selected, Language language) {
    platform::Window* command_window = ws.unit_window(COMMAND_UNIT);
    assert(command_window != nullptr);
    platform::Window& command = *command_window;
    PlotFrame& f = display.PLOT_FRAME;

    WRITE_RECORD(command, {say(language, Msg::ClickNear)});
    const float x = SELINTVL(ws);
    f.MARKER_X(1) = x;
    f.MARKER_X(2) = x;
    GPL2(ws, f.MARKER_COUNT, f.MARKER_X.data(), f.MARKER_Y.data());

    WRITE_RECORD(command, {say(language, Msg::SelectionAllRight)});
    READ_ANSWER(command, answer, Awaits::YesNo);
    if (is_answer(answer, 'n') || is_answer(answer, 'N')) return;

    display.CLICK_TIME = click_time(f, x);
    const beats::Selection selection = beats::SELECT_CANDIDATE(beats, display.CLICK_TIME, display.SELECTED_TIME);
    display.SELECTED_TIME = selection.time;
    if (!selection.in_range) {
        WRITE_RECORD(command, {say(language, Msg::SelectionRange)});
        return;
    }

    WRITE_RECORD(ws.main_window(), {say(language, Msg::SelectedPoint), display.SELECTED_TIME});
    ws.CLEARSCREEN();
    if (on_selected) on_selected(display.SELECTED_TIME);
    draw_beat_view(ws, rec, conditions, beats, display);
    beats::TAKE_TEMPLATE(rec, conditions.DISPLAY_LEADS(1), display.SELECTED_TIME, beats);

    WRITE_RECORD(command, {say(language, Msg::ExitX)});
    READ_ANSWER(command, answer, Awaits::Exit);
}

}  // namespace atmap::display
