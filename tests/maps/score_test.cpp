// Scoring a table against synthetic truth, on a hand-made case whose
// counts and errors follow by hand:
//   truth (recording rec): normal beats at 1000, 2000 and 3500 ms, an
//   ectopic beat at 2600; lead j of a normal beat activates at time + j - 0.25.
//   table: beats at 1010 (beat 1), 2075 (beat 2: exactly at the window's
//   edge), 2600 (the ectopic beat), 5000 (no beat), and one of another
//   recording. Integer times put every lead 0.25 ms late, except lead 3 of
//   the second beat (2.25 ms late); fractional times 0.1 ms early. Lead 1
//   is flagged in the first beat and lead 2 has no time in the second.
#include <gtest/gtest.h>

#include <cmath>

#include "common/csv.hpp"
#include "maps/score.hpp"

namespace atmap::maps {
namespace {

std::string truth_text() {
    std::string s = "recording,beat,time_ms,class";
    for (int j = 1; j <= LEADS; ++j) s += "," + lead_column("act_", j);
    s += "\r\n";
    const struct {
        double time;
        bool ectopic;
    } beats[] = {{1000, false}, {2000, false}, {2600, true}, {3500, false}};
    int n = 0;
    for (const auto& b : beats) {
        s += "rec," + std::to_string(++n) + "," + std::to_string(static_cast<int>(b.time)) + ".000," +
             (b.ectopic ? "ectopic" : "normal");
        for (int j = 1; j <= LEADS; ++j) {
            s += ",";
            if (!b.ectopic) s += std::to_string(static_cast<int>(b.time) + j - 1) + ".750";
        }
        s += "\r\n";
    }
    return s;
}

analysis::BeatRecord beat_at(const std::string& recording, int time, int true_time) {
    analysis::BeatRecord b;
    b.recording = recording;
    b.time_ms = time;
    for (int j = 1; j <= LEADS; ++j) {
        b.at[j - 1] = true_time + j - time;                // 0.25 late
        b.atf[j - 1] = *b.at[j - 1] - 0.35;                // 0.1 early
    }
    return b;
}

analysis::QualityTable table() {
    analysis::QualityTable t;
    t.fractional = true;
    t.beats.push_back(beat_at("rec", 1010, 1000));
    t.beats[0].flags[0] = analysis::LeadFlag::Edge;
    t.beats.push_back(beat_at("/data/rec.dat", 2075, 2000));
    t.beats[1].at[1].reset();
    t.beats[1].atf[1].reset();
    *t.beats[1].at[2] += 2;
    t.beats.push_back(beat_at("rec", 2600, 2600));
    t.beats.push_back(beat_at("rec", 5000, 5000));
    t.beats.push_back(beat_at("other", 1000, 1000));
    return t;
}

TEST(Score, DetectionAndErrors) {
    const auto truth = parse_truth(truth_text(), "truth.csv");
    ASSERT_EQ(truth.size(), 4u);
    EXPECT_TRUE(std::isnan(truth[2].instant[0]));
    const Score s = score_table(truth, table());
    EXPECT_EQ(s.normal_beats, 3u);
    EXPECT_EQ(s.table_beats, 4u);
    EXPECT_EQ(s.matched, 2u);
    EXPECT_EQ(s.on_ectopic, 1u);
    EXPECT_DOUBLE_EQ(s.sensitivity, 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(s.ppv, 0.5);

    EXPECT_EQ(s.lead_int[0].count, 1u);  // flagged in beat 1
    EXPECT_EQ(s.lead_int[1].count, 1u);  // no time in beat 2
    EXPECT_DOUBLE_EQ(s.lead_int[2].mean, 1.25);
    EXPECT_DOUBLE_EQ(s.lead_int[2].mean_abs, 1.25);
    EXPECT_DOUBLE_EQ(s.lead_int[2].p95_abs, 2.25);
    EXPECT_EQ(s.all_int.count, 126u);
    EXPECT_NEAR(s.all_int.mean, 33.5 / 126.0, 1e-12);
    EXPECT_DOUBLE_EQ(s.all_int.p95_abs, 0.25);  // rank 120 of 126
    EXPECT_EQ(s.all_frac.count, 126u);
    EXPECT_NEAR(s.all_frac.mean, -0.1, 1e-9);
    EXPECT_NEAR(s.all_frac.mean_abs, 0.1, 1e-9);

    const std::string report = format_score(s);
    EXPECT_NE(report.find("  sensitivity 66.7 %, positive predictive value 50.0 %\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n3         2    1.250    1.250    2.250      2   -0.100    0.100    0.100\n"),
              std::string::npos)
        << report;
}

TEST(Score, WindowEdgeAndStrangers) {
    auto truth = parse_truth(truth_text(), "truth.csv");
    analysis::QualityTable t;
    t.beats.push_back(beat_at("rec", 1076, 1000));  // 76 ms: outside the window
    Score s = score_table(truth, t);
    EXPECT_EQ(s.matched, 0u);
    EXPECT_FALSE(s.fractional);
    EXPECT_NE(format_score(s).find("no atf_ columns"), std::string::npos);

    t.beats[0].recording = "nobody";
    EXPECT_THROW(score_table(truth, t), FormatError);
    EXPECT_THROW(parse_truth("recording,beat\r\n", "x.csv"), FormatError);
}

// Recording names come from files: a control byte in one (a NUL, a bell)
// reaches the terminal escaped, as everywhere else.
TEST(Score, RecordingNamesAreShownEscaped) {
    Score s;
    s.recordings = {std::string("a\0b", 3), "bell\x07"};
    const std::string report = format_score(s);
    EXPECT_NE(report.find("recordings: a\\x00b bell\\x07\n"), std::string::npos) << report;
    EXPECT_EQ(report.find('\0'), std::string::npos);
    EXPECT_EQ(report.find('\x07'), std::string::npos);
}

TEST(Score, TruthValuesBeyondATableAreRefusedWithTheLine) {
    const std::string good = truth_text();  // line 2 starts "rec,1,1000.000,normal,1000.750,"
    const struct {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"rec,1,", "rec,1.5,", "truth.csv:2: beat is not a whole number 0..1000000000: '1.5'"},
        {"rec,1,", "rec,1e300,", "truth.csv:2: beat is not a whole number 0..1000000000: '1e300'"},
        {",1000.000,", ",1e300,", "truth.csv:2: time_ms is outside 0..10000000 ms: '1e300'"},
        {",1000.750,", ",-1e300,", "truth.csv:2: act_01 is outside -1000..10001000 ms: '-1e300'"},
    };
    for (const auto& c : cases) {
        std::string text = good;
        text.replace(text.find(c.from), std::string_view(c.from).size(), c.to);
        try {
            parse_truth(text, "truth.csv");
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace atmap::maps
