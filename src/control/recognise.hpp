// The compute-all command of the interactive run and its records. The
// analysis (analysis/analyse.hpp) only decides; what gets logged or charted
// is chosen here, by the observers passed to it.
#pragma once

#include <cstdint>
#include <functional>

#include "beats/recognise.hpp"
#include "common/records.hpp"
#include "common/state.hpp"
#include "display/charts.hpp"
#include "platform/platform.hpp"

namespace atmap::control {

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
// analysis::recognise_all with every candidate logged, print mode charting each beat
// and saving the last page, and the command window made current at the end.
ComputeSummary RECOGNISE_BEATS(ProgramState& st, platform::Platform& pf, const display::ChartFiles& charts,
                               platform::Window& command, RecordSink& log);

}  // namespace atmap::control
