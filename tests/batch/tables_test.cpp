// The CSV tables: RFC 4180 quoting, the beat rows (activation
// times relative to the beat, empty where none was found, then the
// sub-millisecond ones) and the summary.
#include <gtest/gtest.h>

#include "analysis/quality_table.hpp"
#include "batch/tables.hpp"
#include "common/csv.hpp"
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

// A beat at 1234 ms matched at r 0.987654321 with lag -3, every lead at the
// beat's own time (0 ms, 0.00 ms) unless `at` says otherwise (none: no time).
analysis::BeatRecord beat_with(std::initializer_list<std::pair<int, std::optional<int>>> at,
                               std::initializer_list<std::pair<int, analysis::LeadFlag>> flags) {
    analysis::BeatRecord b;
    b.recording = "dir,1/rec.dat";
    b.time_ms = 1234;
    b.corr = analysis::table_correlation(0.987654321f);
    b.lag_ms = -3;
    b.at.fill(0);
    b.atf.fill(0.0);
    for (const auto& [lead, ms] : at) {
        b.at[static_cast<size_t>(lead - 1)] = ms;
        b.atf[static_cast<size_t>(lead - 1)] = ms ? std::optional<double>(*ms) : std::nullopt;
    }
    for (const auto& [lead, flag] : flags) b.flags[static_cast<size_t>(lead - 1)] = flag;
    return b;
}

TEST(Csv, BeatRowsAndSummary) {
    Result ok;
    ok.file = "dir,1/rec.dat";
    ok.ok = true;
    ok.candidates = 9;
    ok.template_time = 403;
    using analysis::LeadFlag;
    ok.beats = {beat_with({{1, std::nullopt}, {2, -97}, {64, 50}}, {{2, LeadFlag::Edge}}),
                beat_with({}, {{5, LeadFlag::Flat}})};
    ok.beats[0].beat = 1;
    ok.beats[1].beat = 2;
    ok.beats[1].corr = 0.5;
    ok.beats[0].atf[63] = 49.57;  // lead 64 measured 0.43 ms before its sample
    ok.quality = {9, 2, 812.4, 3.0, 60000 / 812.4, {}};
    Result bad;
    bad.file = "bad.dat";
    bad.cause = "bad.dat: No such file or directory";
    bad.quality.warnings = {analysis::Warning::FewBeats};  // a failed recording is failed, never warned of
    Result warned = ok;
    warned.file = "w.dat";
    warned.candidates = 12;
    warned.quality = {12, 2, std::nullopt, std::nullopt, std::nullopt,
                      {analysis::Warning::FewBeats, analysis::Warning::CandidateGap}};

    const std::string table = beat_table({ok, bad});
    std::string header = "recording,beat,time_ms,corr,lag_ms";
    for (int j = 1; j <= 64; ++j) header += (j < 10 ? ",at_0" : ",at_") + std::to_string(j);
    header += ",flags";
    for (int j = 1; j <= 64; ++j) header += (j < 10 ? ",atf_0" : ",atf_") + std::to_string(j);
    header += "\r\n";
    std::string row1 = "\"dir,1/rec.dat\",1,1234,0.9876543,-3,,-97";
    for (int j = 3; j <= 63; ++j) row1 += ",0";
    row1 += ",50,2:edge,,-97.00";
    for (int j = 3; j <= 63; ++j) row1 += ",0.00";
    row1 += ",49.57\r\n";
    std::string row2 = "\"dir,1/rec.dat\",2,1234,0.5,-3";
    for (int j = 1; j <= 64; ++j) row2 += ",0";
    row2 += ",5:flat";
    for (int j = 1; j <= 64; ++j) row2 += ",0.00";
    row2 += "\r\n";
    EXPECT_EQ(table, header + row1 + row2);

    // The quality columns follow the classic ones, so readers by position keep theirs.
    EXPECT_EQ(summary_table({ok, bad, warned}),
              "file,status,candidates,beats,template_ms,mean_corr,min_corr,cause,"
              "matched,rr_mean_ms,rr_sd_ms,heart_rate_bpm,warnings\r\n"
              "\"dir,1/rec.dat\",ok,9,2,403,0.74382716,0.5,,0.222,812.4,3.0,73.9,\r\n"
              "bad.dat,failed,,,,,,bad.dat: No such file or directory,,,,,\r\n"
              "w.dat,warn,12,2,403,0.74382716,0.5,,0.167,,,,few_beats;candidate_gap\r\n");
}

// With bad leads looked for, the summary ends with each recording's, by cause.
TEST(Csv, SummaryListsTheBadLeadsWhenAsked) {
    Result ok;
    ok.file = "r.dat";
    ok.ok = true;
    ok.bad[4] = conditioning::BadCause::Flat;
    ok.bad[11] = conditioning::BadCause::Noisy;
    ok.bad[63] = conditioning::BadCause::Unlike;
    Result clean = ok;
    clean.file = "c.dat";
    clean.bad = {};
    Result failed;
    failed.file = "f.dat";
    failed.cause = "no such file";
    const std::string text = summary_table({ok, clean, failed}, true);
    const auto line = [&](int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = text.find("\r\n", at) + 2;
        return text.substr(at, text.find("\r\n", at) - at);
    };
    EXPECT_TRUE(line(0).ends_with(",warnings,bad_leads")) << line(0);
    EXPECT_TRUE(line(1).ends_with(",5:bad-flat;12:bad-noisy;64:bad-unlike")) << line(1);
    EXPECT_TRUE(line(2).ends_with(",")) << line(2);
    EXPECT_TRUE(line(3).starts_with("f.dat,failed,") && line(3).ends_with(",")) << line(3);
    EXPECT_EQ(summary_table({ok}).find("bad_leads"), std::string::npos);
}

// A run whose recording has one lead held at zero: flagged flat in every beat.
TEST(Csv, AFlatLeadIsFlaggedInEveryBeat) {
    test::ScratchDir dir;
    recording::SynthOptions o;
    o.flat_channel = 5 + LEAD_CHANNEL_OFFSET;
    recording::write_recording(dir / "flat.dat", recording::make_synthetic(o).bytes);
    Settings s;
    s.conditions.PRINT_FLAG = 0;
    const Result r = analyse_file(dir / "flat.dat", s);
    ASSERT_TRUE(r.ok) << r.cause;
    ASSERT_FALSE(r.beats.empty());
    for (const analysis::BeatRecord& b : r.beats) {
        EXPECT_EQ(b.flags[4], analysis::LeadFlag::Flat) << b.time_ms;
        EXPECT_EQ(std::count(b.flags.begin(), b.flags.end(), analysis::LeadFlag::Flat), 1) << b.time_ms;
        EXPECT_NE(analysis::format_flags(b.flags).find("5:flat"), std::string::npos);
    }
}

}  // namespace
}  // namespace atmap::batch
