// The log's four kinds of record: the matching outcome of one candidate,
// and, for the charts and the selection, the beat printed, its tile
// position and the selected time. One call writes one record.
#pragma once

#include <cstdint>

#include "common/records.hpp"

namespace atmap::output {

// " k=<k> r=<r> ;  time_dif<lag><time>": one candidate's match; time is 0 when refused.
void LOG_MATCH(RecordSink& log, int32_t k, float r, int32_t time_dif, int16_t time);

// " print on time<time><beat_count>": a beat drawn on the chart page.
void LOG_PRINT(RecordSink& log, int16_t time, int32_t beat_count);

// " off_x<x> off_y<y>": the tile position before the beat's layout step.
void LOG_POSITION(RecordSink& log, int16_t off_x, int16_t off_y);

// " selected time<t - 200>": an accepted selection, logged 200 ms early.
void LOG_SELECTION(RecordSink& log, int32_t selected_time);

}  // namespace atmap::output
