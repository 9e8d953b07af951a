// The spine of a run: dialog, naming, loading, output set-up, the first
// four seconds, then the home view and command menu until the operator
// ends the run. The log is owned here, from set-up to the end sequence.
#include "control/flow.hpp"

#include "beats/detect.hpp"
#include "common/texts.hpp"
#include "control/dialog.hpp"
#include "control/recognise.hpp"
#include "display/charts.hpp"
#include "display/home_view.hpp"
#include "display/plot.hpp"
#include "display/select.hpp"
#include "output/log.hpp"
#include "output/save.hpp"
#include "platform/files.hpp"
#include "recording/load.hpp"

namespace atmap::control {
namespace {

using platform::Platform;
using platform::Window;

// Closing order: the command unit goes first, then whatever window is the target is cleared, and
// the log is closed last, so any record written by the steps before it is still in the log.
void end_sequence(Platform& pf, platform::TextFile& log) {
    pf.windows.close_unit(COMMAND_UNIT);
    pf.windows.CLEARSCREEN();
    log.close();
}

}  // namespace

// Each step reads what the step before it stored in st: NAME_FILES fills st.names, which
// LOAD_RECORDING, the chart files and the log name all use, and the samples are loaded before any
// detection looks at them.
void RUN_PROGRAM(ProgramState& st, Platform& pf, const std::function<void(const ComputeSummary&)>& on_compute,
                 const std::function<void(RecordingState&)>& on_loaded) {
    platform::WindowSystem& ws = pf.windows;
    Window& main = ws.main_window();

    const Language lang = st.language;
    // Set before the dialog, so every record of the run, the dialog's own included, is shown under
    // the same setting.
    ws.set_ascii_backslash(lang == Language::English);
    // The main window is both the sink of the questions and the source of the typed answers.
    CONDITIONS_DIALOG(main, main, [&] { ws.clear_window(main); }, st.CONDITIONS, st.control, lang);
    NAME_FILES(main, main, st.names, lang);
    recording::LOAD_RECORDING(st.names, pf.drives, main, st.recording, lang,
                              [&](const std::string& message) { ws.op().notice(message); });
    // Runs before the chart files, the log and the first detection, so every later step sees the
    // changed samples.
    if (on_loaded) on_loaded(st.recording);

    const display::ChartFiles charts = display::chart_files(st.names, pf.drives);
    // Pages are opened only when PRINT_FLAG is exactly 1; RECOGNISE_BEATS tests the same value
    // before charting or finishing pages.
    if (st.CONDITIONS.PRINT_FLAG == 1) display::CHART_START(pf, charts, st.display);
    const std::string_view log_name = trimmed(st.names.LOG_FILE_NAME);
    // A failure met only while the run ends on another error is still said.
    platform::TextFile log(pf.drives.resolve(log_name), std::string(log_name),
                           [&](const std::string& what) { ws.report_output_failure(what); });
    // The command unit becomes the window that takes the home view and the menu.
    Window& command = ws.open_unit(COMMAND_UNIT);
    WRITE_RECORD(command, {st.names.RECORDING_PATH, say(lang, Msg::Showing)});

    // The first run must come first: it yields the display amplitude that SET_PLOT_FRAME needs.
    beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, st.recording, st.CONDITIONS, st.beats);
    beats::COMPUTE_DISPLAY_AMPLITUDE(st.beats);
    if (beats::NO_DATA(st.beats)) {
        WRITE_RECORD(command, {st.names.RECORDING_PATH, say(lang, Msg::NoData)});
        float unused = 0.0f;
        // Any answer ends the run; its value is never looked at.
        READ_ANSWER(command, unused);
        end_sequence(pf, log);
        return;
    }
    // Fixed once here; the loop below only reads the frame's scales.
    display::SET_PLOT_FRAME(st.display.PLOT_FRAME, st.beats.DISPLAY_AMPLITUDE);

    const std::string menu = say(lang, Msg::Menu);
    auto& answer = st.control.MENU_ANSWER;
    for (;;) {
        // Redrawn on every pass, so after a beat view or a computation the operator is back at the
        // home view.
        display::HOME_VIEW(ws, st.beats, st.display);
        WRITE_RECORD(command, {menu});
        READ_ANSWER(command, answer, Awaits::Menu);
        // Lower and upper case are both accepted; any other answer just redraws the view and asks
        // again.
        if (is_answer(answer, 's') || is_answer(answer, 'S')) {
            display::SELECT_BEAT(ws, st.recording, st.CONDITIONS, st.beats, st.display, answer,
                                 [&](int32_t t) { output::LOG_SELECTION(log, t); }, lang);
        } else if (is_answer(answer, 'c') || is_answer(answer, 'C')) {
            const ComputeSummary summary = RECOGNISE_BEATS(st, pf, charts, command, log);
            if (on_compute) on_compute(summary);
        } else if (is_answer(answer, 'x') || is_answer(answer, 'X')) {
            // Leaves by the same end sequence as the no-data stop.
            break;
        } else if (is_answer(answer, 'd') || is_answer(answer, 'D')) {
            output::SAVE_AT_FILE(command, pf.drives, st.names, st.activation, st.control, lang);
        }
    }
    end_sequence(pf, log);
}

}  // namespace atmap::control
