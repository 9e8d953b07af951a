// The select command. The prompts, the confirmation and the refusal go to
// the command window; the selected point goes to the main window, which
// leaves the command window the target of the clear and the beat view.
#include "display/select.hpp"

#include <cassert>
#include <cmath>
#include <cstdlib>

#include "common/answers.hpp"
#include "common/sjis.hpp"
#include "display/plot.hpp"
#include "output/log.hpp"

namespace atmap::display {
namespace {

inline constexpr int NO_CANDIDATE_DISTANCE = 4000;  // ms; a candidate must be nearer than this
inline constexpr int EARLIEST_SELECTION = 201;      // ms
inline constexpr int LATEST_SELECTION = 3000;       // ms
inline constexpr int VIEW_BEFORE = 200;             // ms of the beat view before the beat
inline constexpr int VIEW_SAMPLES = 1000;           // ms of the beat view

// The nearest entry of the sorted list, the empty ones included; the
// earlier entry wins a tie. `previous` stays when none is nearer than 4000.
int32_t nearest_candidate(const BeatsState& beats, int32_t click, int32_t previous) {
    int32_t best = NO_CANDIDATE_DISTANCE;
    int32_t selected = previous;
    for (int i = 1; i <= CANDIDATE_SLOTS; ++i) {
        const int32_t d = std::abs(beats.SORTED_CANDIDATES(i) - click);
        if (d < best) {
            best = d;
            selected = beats.SORTED_CANDIDATES(i);
        }
    }
    return selected;
}

// The one-second view of the selected beat, three leads overlaid on the
// home view's vertical scale, spread over the home view's width.
void draw_beat_view(platform::WindowSystem& ws, ProgramState& st) {
    DisplayState& d = st.display;
    PlotFrame& f = d.PLOT_FRAME;
    for (int i = 1; i <= VIEW_SAMPLES; ++i)
        for (int j = 1; j <= 3; ++j)
            d.TEMPLATE_VIEW(i, j) = st.recording.SAMPLES(st.CONDITIONS.DISPLAY_LEADS(j), d.SELECTED_TIME - VIEW_BEFORE + i);

    const double step = (double(f.FRAME_RIGHT) - double(f.FRAME_LEFT)) / 1000.0;
    for (int j = 1; j <= 3; ++j) {
        for (int i = 1; i <= VIEW_SAMPLES; ++i) {
            f.PLOT_X(i) = frame_x(f, step, st.beats.TIME_AXIS(i));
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

void SELECT_BEAT(platform::WindowSystem& ws, ProgramState& st, RecordSink& log) {
    platform::Window* command_window = ws.unit_window(COMMAND_UNIT);
    assert(command_window != nullptr);
    platform::Window& command = *command_window;
    DisplayState& d = st.display;
    PlotFrame& f = d.PLOT_FRAME;
    auto& answer = st.control.MENU_ANSWER;

    WRITE_RECORD(command, {jp("選択する波形の線の近くをClick")});
    const float x = SELINTVL(ws);
    f.MARKER_X(1) = x;
    f.MARKER_X(2) = x;
    GPL2(ws, f.MARKER_COUNT, f.MARKER_X.data(), f.MARKER_Y.data());

    WRITE_RECORD(command, {jp("これでいいですか? <y/n>")});
    READ_ANSWER(command, answer);
    if (is_answer(answer, 'n') || is_answer(answer, 'N')) return;

    d.CLICK_TIME = click_time(f, x);
    d.SELECTED_TIME = nearest_candidate(st.beats, d.CLICK_TIME, d.SELECTED_TIME);
    if (d.SELECTED_TIME < EARLIEST_SELECTION || d.SELECTED_TIME > LATEST_SELECTION) {
        WRITE_RECORD(command, {jp("エラー、200から3000msecの範囲にしてください。")});
        return;
    }

    WRITE_RECORD(ws.main_window(), {jp("選択した点（msec）"), d.SELECTED_TIME});
    ws.CLEARSCREEN();
    output::LOG_SELECTION(log, d.SELECTED_TIME);
    draw_beat_view(ws, st);

    BeatsState& b = st.beats;
    b.TEMPLATE_CHANNEL = st.CONDITIONS.DISPLAY_LEADS(1);
    for (int i = 1; i <= TEMPLATE_LENGTH; ++i)
        b.TEMPLATE(i) = st.recording.SAMPLES(b.TEMPLATE_CHANNEL, d.SELECTED_TIME + i - TEMPLATE_CENTRE);

    WRITE_RECORD(command, {jp("exit (x)：")});
    READ_ANSWER(command, answer);
}

}  // namespace atmap::display
