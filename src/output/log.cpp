// Log records, laid out by the common record writer.
#include "output/log.hpp"

#include <cstring>
#include <string>
#include <string_view>

namespace atmap::output {

namespace {

constexpr std::string_view MATCH_TEXTS[] = {" k=", " r=", " ;  time_dif"};
// A match record's columns: its texts, each after a blank, two 32-bit
// integers, a real and a 16-bit integer.
constexpr int REAL_FIELD = 15;
constexpr int MATCH_WIDTH = static_cast<int>(MATCH_TEXTS[0].size() + MATCH_TEXTS[1].size() + MATCH_TEXTS[2].size()) +
                            2 * Item::INT32_FIELD + REAL_FIELD + Item::INT16_FIELD;
static_assert(MATCH_WIDTH == 64);

}  // namespace

void LOG_MATCH(RecordSink& log, int32_t k, float r, int32_t time_dif, int16_t time) {
    // A record for every candidate: laid in place where it fits on one
    // line, as WRITE_RECORD lays it; elsewhere by WRITE_RECORD itself.
    const std::string real = format_real(r);
    if (log.line_limit() < MATCH_WIDTH || real.size() != REAL_FIELD)
        return WRITE_RECORD(log, {"k=", k, "r=", r, ";  time_dif", time_dif, time});
    char record[MATCH_WIDTH];
    char* p = record;
    const auto text = [&p](std::string_view t) {
        std::memcpy(p, t.data(), t.size());
        p += t.size();
    };
    text(MATCH_TEXTS[0]);
    p = put_int_field(p, k, Item::INT32_FIELD);
    text(MATCH_TEXTS[1]);
    text(real);
    text(MATCH_TEXTS[2]);
    p = put_int_field(p, time_dif, Item::INT32_FIELD);
    p = put_int_field(p, time, Item::INT16_FIELD);
    log.put_record(std::string_view(record, static_cast<size_t>(p - record)));
}

void LOG_PRINT(RecordSink& log, int16_t time, int32_t beat_count) {
    WRITE_RECORD(log, {"print on time", time, beat_count});
}

void LOG_POSITION(RecordSink& log, int16_t off_x, int16_t off_y) {
    WRITE_RECORD(log, {"off_x", off_x, "off_y", off_y});
}

void LOG_SELECTION(RecordSink& log, int32_t selected_time) {
    WRITE_RECORD(log, {"selected time", int32_t{selected_time - 200}});
}

}  // namespace atmap::output
