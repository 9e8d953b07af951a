// The computation of all beats and its records: the log is written here,
// from what the matching and the beat table report.
#include "control/recognise.hpp"

#include "analysis/analyse.hpp"
#include "common/texts.hpp"
#include "display/charts.hpp"
#include "output/log.hpp"

namespace atmap::control {

beats::MatchObserver match_log(RecordSink& log) {
    return [&log](const beats::MatchOutcome& m) { output::LOG_MATCH(log, m.k, m.correlation, m.time_dif, m.time); };
}

void PRINT_BEAT(platform::Platform& pf, ProgramState& st, const display::ChartFiles& charts, RecordSink& log,
                int32_t t) {
    DisplayState& d = st.display;
    output::LOG_PRINT(log, static_cast<int16_t>(t), st.activation.BEAT_COUNT);
    output::LOG_POSITION(log, d.OFF_X, d.OFF_Y);
    display::CHART_BEAT(pf, charts, st.recording, st.CONDITIONS.DISPLAY_LEADS(1), d, t);
}

ComputeSummary RECOGNISE_BEATS(ProgramState& st, platform::Platform& pf, const display::ChartFiles& charts,
                               platform::Window& command, RecordSink& log) {
    ComputeSummary summary;
    summary.corr_min = st.CONDITIONS.CORR_MIN;
    if (st.beats.TEMPLATE_CHANNEL == 0) {
        // No template yet: channel 0 is no channel, so nothing is read or changed.
        WRITE_RECORD(command, {say(st.language, Msg::SelectFirst)});
        return summary;
    }
    WRITE_RECORD(pf.windows.main_window(), {say(st.language, Msg::Computing)});
    const bool printing = st.CONDITIONS.PRINT_FLAG == 1;
    std::function<void(int32_t)> print;
    if (printing) print = [&](int32_t t) { PRINT_BEAT(pf, st, charts, log, t); };
    const beats::MatchObserver logged = match_log(log);
    const beats::MatchObserver counted = [&](const beats::MatchOutcome& m) {
        logged(m);
        ++summary.candidates;
        if (m.time != 0) ++summary.matched;
    };
    analysis::recognise_all(st.recording, st.CONDITIONS, st.beats, st.activation, counted, print);
    if (printing) display::CHART_FINISH(pf, charts, st.display);
    WRITE_RECORD(command, {});
    return summary;
}

}  // namespace atmap::control
