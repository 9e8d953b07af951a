// Log records, laid out by the common record writer.
#include "output/log.hpp"

namespace atmap::output {

void LOG_MATCH(RecordSink& log, int32_t k, float r, int32_t time_dif, int16_t time) {
    // Fields go out in the order given, labels as text and numbers as the writer lays them out;
    // time follows the lag with no label.
    WRITE_RECORD(log, {"k=", k, "r=", r, ";  time_dif", time_dif, time});
}

void LOG_PRINT(RecordSink& log, int16_t time, int32_t beat_count) {
    WRITE_RECORD(log, {"print on time", time, beat_count});
}

void LOG_POSITION(RecordSink& log, int16_t off_x, int16_t off_y) {
    WRITE_RECORD(log, {"off_x", off_x, "off_y", off_y});
}

void LOG_SELECTION(RecordSink& log, int32_t selected_time) {
    // A selection at 1200 is written as 1000.
    WRITE_RECORD(log, {"selected time", int32_t{selected_time - 200}});
}

}  // namespace atmap::output
