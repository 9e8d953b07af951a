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
              "matched,rr_mean_ms,rr_sd_ms,heart_rate_bpm,warnings,"
              "total_activation_ms,earliest_lead,latest_lead,flagged_leads\r\n"
              "\"dir,1/rec.dat\",ok,9,2,403,0.74382716,0.5,,0.222,812.4,3.0,73.9,,24.79,1,64,2\r\n"
              "bad.dat,failed,,,,,,bad.dat: No such file or directory,,,,,,,,,\r\n"
              "w.dat,warn,12,2,403,0.74382716,0.5,,0.167,,,,few_beats;candidate_gap,24.79,1,64,2\r\n");
}

// The recording's activation measures: over the leads' median times (a lead
// needs an unflagged time in half of the beats), the spread from the
// earliest lead to the latest, and the leads flagged on half of the beats
// or more (an edited lead is not flagged).
TEST(Csv, SummaryActivationMeasures) {
    using analysis::LeadFlag;
    Result r;
    r.file = "m.dat";
    r.ok = true;
    for (int b = 0; b < 4; ++b) {
        analysis::BeatRecord beat = beat_with({}, {{7, LeadFlag::BadNoisy}, {11, LeadFlag::Edited}});
        beat.atf[2] = -20.25 + (b == 0 ? -30.0 : 0.0);  // lead 3 earliest; one outlying beat does not move the median
        beat.atf[39] = 30.5 + 0.25 * (b % 2);          // lead 40 the latest, median 30.625
        beat.atf[6] = -99.0;                             // flagged on every beat: not the earliest
        if (b < 1) beat.flags[8] = LeadFlag::Edge;      // lead 9 on a quarter of the beats: not counted
        if (b < 2) beat.flags[9] = LeadFlag::Flat;      // lead 10 on half: counted
        r.beats.push_back(beat);
    }
    const std::vector<SummaryColumn> columns = summary_columns();
    const auto cell = [&](const std::string& header, const Result& x) {
        for (const SummaryColumn& c : columns)
            if (c.header == header) return c.cell(x);
        ADD_FAILURE() << "no column " << header;
        return std::string();
    };
    EXPECT_EQ(cell("total_activation_ms", r), "50.88");  // 30.625 - (-20.25)
    EXPECT_EQ(cell("earliest_lead", r), "3");
    EXPECT_EQ(cell("latest_lead", r), "40");
    EXPECT_EQ(cell("flagged_leads", r), "2");  // 7 and 10
    for (analysis::BeatRecord& b : r.beats) b.atf[10] = 45.0;  // lead 11, edited: a time like any other
    EXPECT_EQ(cell("latest_lead", r), "11");
    EXPECT_EQ(cell("total_activation_ms", r), "65.25");
    EXPECT_EQ(cell("flagged_leads", r), "2");
    // The new columns come last, after every column that was there before.
    EXPECT_EQ(columns[columns.size() - 4].header, "total_activation_ms");
    EXPECT_EQ(columns.back().header, "flagged_leads");

    Result none = r;  // every lead flagged on every beat: no median, no spread
    for (analysis::BeatRecord& b : none.beats) b.flags.fill(LeadFlag::Flat);
    EXPECT_EQ(cell("total_activation_ms", none), "");
    EXPECT_EQ(cell("earliest_lead", none), "");
    EXPECT_EQ(cell("flagged_leads", none), "64");
}

// With the recovery measures the summary ends in the medians over the
// beats: QRS duration, QT interval, ARI dispersion (an even count: the mean
// of the middle two; beats without the measure left out).
TEST(Csv, SummaryMediansOfTheFiducialsOnlyWithRecovery) {
    Result r;
    r.file = "f.dat";
    r.ok = true;
    const double onsets[] = {-40, -42, -41, -39};
    const double ends[] = {50, 52, 55, 49};
    for (int b = 0; b < 4; ++b) {
        analysis::BeatRecord beat = beat_with({}, {});
        beat.qrs_onset = onsets[b];
        beat.qrs_end = ends[b];
        if (b != 2) beat.t_end = 360.0 + 10 * b;  // QT 400, 412, -, 429
        beat.ari[0] = 200.0;
        beat.ari[1] = 200.0 + 2 * b;  // SD 0, 1.41, 2.83, 4.24
        r.beats.push_back(beat);
    }
    const std::string plain = summary_table({r});
    EXPECT_EQ(plain.find("median"), std::string::npos);
    const std::string with = summary_table({r}, {.recovery = true});
    const std::string header = with.substr(0, with.find('\r'));
    EXPECT_EQ(header, plain.substr(0, plain.find('\r')) + ",qrs_median_ms,qt_median_ms,ari_sd_median_ms");
    const std::string row = with.substr(with.find('\n') + 1);
    const std::string medians = ",92.00,412.00,2.12\r\n";  // QRS 90, 94, 96, 88; QT 400, 412, 429
    EXPECT_EQ(row.substr(row.size() - medians.size()), medians) << row;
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
    const std::string text = summary_table({ok, clean, failed}, {.bad_leads = true});
    const auto line = [&](int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = text.find("\r\n", at) + 2;
        return text.substr(at, text.find("\r\n", at) - at);
    };
    EXPECT_TRUE(line(0).ends_with(",flagged_leads,bad_leads")) << line(0);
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
