// Log records, column for column, and a run's log as its file holds it.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>

#include "output/log.hpp"
#include "support/memory_sink.hpp"

namespace atmap {
namespace {

TEST(Log, MatchRecordFields) {
    struct Case {
        int32_t k;
        float r;
        int32_t lag;
        int16_t time;
        const char* record;
    };
    const Case cases[] = {
        {1, 0.9734567f, -2, 31234, " k=           1 r=  0.9734567     ;  time_dif          -2  31234"},
        {2, 0.05f, 3, 0, " k=           2 r=  5.0000001E-02 ;  time_dif           3      0"},
        {199, 1.0f, -10, 991, " k=         199 r=   1.000000     ;  time_dif         -10    991"},
        {7, 0.0f, 0, 0, " k=           7 r=  0.0000000E+00 ;  time_dif           0      0"},
    };
    for (const auto& c : cases) {
        test::MemorySink log;
        output::LOG_MATCH(log, c.k, c.r, c.lag, c.time);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], c.record);
        EXPECT_EQ(log.lines[0].size(), 64u);
    }
}

// The match record is the statement WRITE_RECORD lays, on destinations
// wide enough for it and narrower, with the widest values of its fields.
TEST(Log, MatchRecordAsItsStatement) {
    const int32_t wide = -2147483647 - 1;
    for (const int limit : {80, 64, 63, 30})
        for (const auto& [k, r, lag, time] : {std::tuple{int32_t{1}, 0.9734567f, int32_t{-2}, int16_t{31234}},
                                              std::tuple{wide, -1.0e-30f, wide, int16_t{-32768}},
                                              std::tuple{int32_t{2147483647}, -9999999.0f, int32_t{0}, int16_t{0}},
                                              std::tuple{int32_t{0}, std::numeric_limits<float>::quiet_NaN(), int32_t{5}, int16_t{-1}}}) {
            test::MemorySink log(limit);
            output::LOG_MATCH(log, k, r, lag, time);
            EXPECT_EQ(log.lines, layout_records({"k=", k, "r=", r, ";  time_dif", lag, time}, limit)) << limit << " " << k;
        }
}

TEST(Log, SelectionMatchingAndChartsOfOneRun) {
    // One selection of the beat at 1234 ms, then a computation with three
    // candidates of which the second is refused, in print mode.
    test::MemorySink log;
    output::LOG_SELECTION(log, 1234);
    output::LOG_MATCH(log, 1, 0.9734567f, -2, 31234);
    output::LOG_MATCH(log, 2, 0.05f, 3, 0);
    output::LOG_MATCH(log, 3, 0.9812345f, 1, 1234);
    output::LOG_PRINT(log, 1234, 1);
    output::LOG_POSITION(log, 50, 80);
    output::LOG_PRINT(log, 31234, 2);
    output::LOG_POSITION(log, 50, 190);
    EXPECT_EQ(log.bytes(),
              " selected time        1034\r\n"
              " k=           1 r=  0.9734567     ;  time_dif          -2  31234\r\n"
              " k=           2 r=  5.0000001E-02 ;  time_dif           3      0\r\n"
              " k=           3 r=  0.9812345     ;  time_dif           1   1234\r\n"
              " print on time   1234           1\r\n"
              " off_x     50 off_y     80\r\n"
              " print on time  31234           2\r\n"
              " off_x     50 off_y    190\r\n");
}

TEST(Log, NegativeAndWideValues) {
    test::MemorySink log;
    output::LOG_SELECTION(log, 150);       // a selection before 200 ms logs a negative time
    output::LOG_POSITION(log, -5, 520);
    output::LOG_PRINT(log, 31910, 199);
    EXPECT_EQ(log.lines, (std::vector<std::string>{" selected time         -50", " off_x     -5 off_y    520",
                                                   " print on time  31910         199"}));
}

}  // namespace
}  // namespace atmap
