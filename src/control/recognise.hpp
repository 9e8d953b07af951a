// The computation of all beats, with and without the interactive run. The
// analysis only decides; what gets logged or charted is chosen here, by the
// observers passed to it. A batch front end needs no log and no window:
//
//     beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, st.recording, st.CONDITIONS, st.beats);
//     (select the template: beats/selection.hpp)
//     control::RECOGNISE_ALL(st.recording, st.CONDITIONS, st.beats, st.activation, {}, {});
//     (the beat table: st.activation.BEAT_COUNT rows of BEAT_TIMES and AT_TABLE)
#pragma once

#include <cstdint>
#include <functional>

#include "beats/recognise.hpp"
#include "common/records.hpp"
#include "common/state.hpp"
#include "display/charts.hpp"
#include "platform/platform.hpp"

namespace atmap::control {

// The beat table cleared, MATCH_CANDIDATES (on_match hears each candidate),
// and the table filled from the accepted candidates in ascending time;
// on_beat (if non-empty) is called with each beat's time after its row.
void RECOGNISE_ALL(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                   ActivationState& activation, const beats::MatchObserver& on_match,
                   const std::function<void(int32_t)>& on_beat);

// RECOGNISE_ALL on the candidates beats::DETECT_ALL has already left, for a
// caller that needed them before the matching.
void RECOGNISE_DETECTED(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                        ActivationState& activation, const beats::MatchObserver& on_match,
                        const std::function<void(int32_t)>& on_beat);

// The observer that writes each candidate's outcome as its log record.
beats::MatchObserver match_log(RecordSink& log);

// The per-beat step of print mode: the beat and its tile position logged,
// then its tile drawn. t is the beat just counted in BEAT_COUNT.
void PRINT_BEAT(platform::Platform& pf, ProgramState& st, const display::ChartFiles& charts, RecordSink& log,
                int32_t t);

// What one compute command decided, from the outcomes the log records.
struct ComputeSummary {
    int32_t candidates = 0;  // outcomes heard (0: refused, no template)
    int32_t matched = 0;     // of them accepted (an aligned time)
    float corr_min = 0.0f;   // the coefficient they were held to
};

// The compute-all command: refused without a template; otherwise
// RECOGNISE_ALL with every candidate logged, print mode charting each beat
// and saving the last page, and the command window made current at the end.
ComputeSummary RECOGNISE_BEATS(ProgramState& st, platform::Platform& pf, const display::ChartFiles& charts,
                               platform::Window& command, RecordSink& log);

}  // namespace atmap::control
