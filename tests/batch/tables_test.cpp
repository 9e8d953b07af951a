// The CSV tables: RFC 4180 quoting, the flags cell, the beat rows (activation
// times relative to the beat, empty where none was found) and the summary.
#include <gtest/gtest.h>

#include "batch/tables.hpp"
#include "recording/synthetic.hpp"
#include "support/scratch.hpp"

namespace atmap::batch {
namespace {

TEST(Csv, FieldsQuotedOnlyWhenNeeded) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain.dat", "plain.dat"},
        {"a b", "a b"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
}

Beat beat_with(std::initializer_list<std::pair<int, int32_t>> positions, std::initializer_list<int> flat_leads) {
    Beat b{1234, 0.987654321f, -3, {}, {}};
    b.position.fill(100);
    for (const auto& [lead, p] : positions) b.position[static_cast<size_t>(lead - 1)] = p;
    for (int lead : flat_leads) b.flat[static_cast<size_t>(lead - 1)] = true;
    return b;
}

TEST(Csv, FlagsNameEdgesAndFlatLeadsInLeadOrder) {
    EXPECT_EQ(beat_flags(beat_with({}, {})), "");
    EXPECT_EQ(beat_flags(beat_with({{40, 198}, {12, 3}, {13, 4}, {14, 197}}, {})), "12:edge;40:edge");
    // A flat lead is flat, whatever position was stored for it.
    EXPECT_EQ(beat_flags(beat_with({{1, 3}, {64, 0}}, {1, 7})), "1:flat;7:flat");
}

TEST(Csv, BeatRowsAndSummary) {
    Result ok;
    ok.file = "dir,1/rec.dat";
    ok.ok = true;
    ok.candidates = 9;
    ok.template_time = 403;
    ok.beats = {beat_with({{1, 0}, {2, 3}, {64, 150}}, {}), beat_with({}, {5})};
    ok.beats[1].correlation = 0.5f;
    Result bad;
    bad.file = "bad.dat";
    bad.cause = "bad.dat: No such file or directory";

    const std::string table = beat_table({ok, bad});
    std::string header = "recording,beat,time_ms,corr,lag_ms";
    for (int j = 1; j <= 64; ++j) header += (j < 10 ? ",at_0" : ",at_") + std::to_string(j);
    header += ",flags\r\n";
    std::string row1 = "\"dir,1/rec.dat\",1,1234,0.9876543,-3,,-97";
    for (int j = 3; j <= 63; ++j) row1 += ",0";
    row1 += ",50,2:edge\r\n";
    std::string row2 = "\"dir,1/rec.dat\",2,1234,0.5,-3";
    for (int j = 1; j <= 64; ++j) row2 += ",0";
    row2 += ",5:flat\r\n";
    EXPECT_EQ(table, header + row1 + row2);

    EXPECT_EQ(summary_table({ok, bad}),
              "file,status,candidates,beats,template_ms,mean_corr,min_corr,cause\r\n"
              "\"dir,1/rec.dat\",ok,9,2,403,0.74382716,0.5,\r\n"
              "bad.dat,failed,,,,,,bad.dat: No such file or directory\r\n");
}

// A run whose recording has one lead held at zero: flagged flat in every beat.
TEST(Csv, AFlatLeadIsFlaggedInEveryBeat) {
    test::ScratchDir dir;
    recording::SynthOptions o;
    o.flat_channel = 5 + LEAD_CHANNEL_OFFSET;
    recording::write_recording(dir / "flat.dat", recording::make_synthetic(o).bytes);
    Settings s;
    s.conditions.PRINT_FLAG = 0;
    const Result r = ANALYSE_RECORDING(dir / "flat.dat", s);
    ASSERT_TRUE(r.ok) << r.cause;
    ASSERT_FALSE(r.beats.empty());
    for (const Beat& b : r.beats) {
        EXPECT_TRUE(b.flat[4]) << b.time;
        EXPECT_EQ(std::count(b.flat.begin(), b.flat.end(), true), 1) << b.time;
        EXPECT_NE(beat_flags(b).find("5:flat"), std::string::npos);
    }
}

}  // namespace
}  // namespace atmap::batch
