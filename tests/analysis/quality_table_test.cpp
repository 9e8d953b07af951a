// The quality table: the agreed flags format, reading what the writer
// writes, and what a map takes from a row.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/csv.hpp"
#include "analysis/quality_table.hpp"

namespace atmap::analysis {
namespace {

TEST(QualityFlags, FormatAndParse) {
    LeadFlags none{};
    LeadFlags some{};
    some[11] = LeadFlag::Edge;
    some[39] = LeadFlag::Flat;
    some[63] = LeadFlag::Edge;
    EXPECT_EQ(format_flags(none), "");
    EXPECT_EQ(format_flags(some), "12:edge;40:flat;64:edge");
    EXPECT_EQ(parse_flags("12:edge;40:flat;64:edge"), some);
    EXPECT_EQ(parse_flags(""), none);
    for (const char* bad : {"0:edge", "65:flat", "12:wide", "12", "12:edge;", "x:edge", "12:edge;;40:flat"})
        EXPECT_THROW(parse_flags(bad), std::invalid_argument) << bad;
}

TEST(QualityFlags, RecoveryFlagsFollowTheLeadsActivationFlag) {
    LeadFlags activation{}, recovery{};
    activation[11] = LeadFlag::Edge;
    recovery[11] = LeadFlag::NoRt;
    recovery[2] = LeadFlag::RtEdge;
    const std::string text = "3:rt-edge;12:edge;12:no-rt";
    EXPECT_EQ(format_flags(activation, recovery), text);
    LeadFlags read{};
    EXPECT_EQ(parse_flags(text, &read), activation);
    EXPECT_EQ(read, recovery);
    EXPECT_THROW(parse_flags(text), std::invalid_argument);  // where no recovery flag is expected
    EXPECT_THROW(parse_flags("12:rt", &read), std::invalid_argument);
}

// A row laid in place is the cells each column writes on its own, joined
// as CSV: short numbers and those laid otherwise (NaN, ties, huge values,
// -0), a name to quote, every lead flagged twice (the longest flags cell),
// empty cells, in all four column lists.
TEST(QualityTable, RowIsItsColumnsCells) {
    std::vector<BeatRecord> beats(3);
    const double odd[] = {-3.25, 0.125, -0.0, 1e20, -1e300, 999.99, -1000.0, 2.675, 1e-9, NAN, INFINITY, 12.3456};
    for (size_t k = 0; k < beats.size(); ++k) {
        BeatRecord& b = beats[k];
        b.recording = k == 1 ? "a \"quoted\", name" : "r" + std::string(40, 'x');
        b.beat = static_cast<int>(k) * 1000 - 1;
        b.time_ms = k == 2 ? 1e22 : 403.0 + static_cast<double>(k) * 0.1;
        b.corr = k == 0 ? NAN : 0.9998719;
        b.lag_ms = -static_cast<double>(k);
        for (size_t i = 0; i < LEADS; ++i) {
            if ((i + k) % 5 != 0) b.at[i] = static_cast<int>(i * 37 % 201) - 100 - static_cast<int>(k) * 1000000;
            if ((i + k) % 7 != 0) b.atf[i] = odd[(i + k) % std::size(odd)] * (k == 0 ? 1.0 : 0.01);
            b.rt[i] = odd[(i * 3 + k) % std::size(odd)];
            if (i % 2 == 0) b.ari[i] = static_cast<double>(i) / 100.0;
            if (k == 2) {
                b.flags[i] = LeadFlag::BadSaturated;
                b.rt_flags[i] = LeadFlag::RtEdge;
            } else if (i % 9 == k) {
                b.flags[i] = static_cast<LeadFlag>(1 + i % 11);
            }
        }
        b.qrs_onset = -40.004;
        b.qrs_end = k == 1 ? std::optional<double>() : 55.555;
        b.t_end = 1e16;
        b.rr = k == 0 ? std::optional<double>() : 812.5;
        b.reference_ms = k == 2 ? -0.0 : -37.0;
    }
    for (const bool recovery : {false, true})
        for (const bool reference : {false, true})
            for (const BeatRecord& b : beats) {
                std::string want;
                const std::vector<QualityColumn>& columns = quality_columns(recovery, reference);
                for (size_t c = 0; c < columns.size(); ++c) {
                    if (c > 0) want += ',';
                    append_csv_field(want, columns[c].text(b));
                }
                want += "\r\n";
                EXPECT_EQ(quality_row(b, recovery, reference), want) << b.beat << " " << recovery << reference;
                std::string line = "before\n";
                append_quality_row(line, b, recovery, reference);
                EXPECT_EQ(line, "before\n" + want);
            }
    // The longest flags cell still ends where it should.
    EXPECT_NE(quality_row(beats[2]).find(",1:bad-saturated;1:rt-edge;2:bad-saturated;"), std::string::npos);
    EXPECT_NE(quality_row(beats[2]).find(";64:bad-saturated;64:rt-edge,"), std::string::npos);
}

// The recovery columns come after today's, only when asked, and read back.
TEST(QualityTable, RecoveryColumnsOnlyWhenAsked) {
    BeatRecord b;
    b.recording = "r";
    b.corr = 0.5;
    b.at[0] = -3;
    b.atf[0] = -3.25;
    b.rt[0] = 231.5;
    b.ari[0] = 234.75;
    b.rt_flags[1] = LeadFlag::NoRt;
    const std::string classic = quality_table_text({b});
    EXPECT_EQ(classic.find("rt_"), std::string::npos);
    const std::string with = quality_table_text({b}, true);
    const std::string header = with.substr(0, with.find('\r'));
    const std::string old_header = classic.substr(0, classic.find('\r'));
    EXPECT_EQ(header.substr(0, old_header.size()), old_header);
    EXPECT_NE(header.find(",rt_64,ari_01,"), std::string::npos);
    EXPECT_NE(header.find(",ari_64,qrs_onset_ms,"), std::string::npos);
    EXPECT_FALSE(parse_quality_table(classic, "c.csv").recovery);
    const QualityTable t = parse_quality_table(with, "w.csv");
    ASSERT_TRUE(t.recovery);
    EXPECT_EQ(t.beats[0].rt[0], 231.5);
    EXPECT_EQ(t.beats[0].ari[0], 234.75);
    EXPECT_FALSE(t.beats[0].rt[1]);
    EXPECT_EQ(t.beats[0].rt_flags[1], LeadFlag::NoRt);
    // A family is all there or not at all.
    const size_t cut = with.find(",ari_64");
    EXPECT_THROW(parse_quality_table(with.substr(0, cut) + with.substr(cut + 7, with.find('\n') - cut - 7) + "\n", "x"),
                 FormatError);
}

// The beat's fiducials and the measures of its leads follow the recovery
// columns; the reference column comes only with its option; the measured
// fiducials and RR read back, the derived ones are the writer's.
TEST(QualityTable, FiducialColumnsAfterTheRecoveryColumns) {
    BeatRecord b;
    b.recording = "r";
    b.corr = 0.5;
    b.at[0] = -3;
    b.atf[0] = -3.25;
    b.at[1] = 20;  // no atf: the integer time counts
    b.at[2] = 90;
    b.flags[2] = LeadFlag::Edge;  // doubtful: not in the total activation time
    b.rt[0] = 230.0;
    b.rt[1] = 250.0;
    b.rt[2] = 270.0;
    for (int lead = 1; lead <= 3; ++lead) b.ari[lead - 1] = activation_recovery_interval(b, lead);
    b.qrs_onset = -41.25;
    b.qrs_end = 52.5;
    b.t_end = 371.0;
    b.rr = 846;
    const std::string text = quality_table_text({b}, true);
    const std::string header = text.substr(0, text.find('\r'));
    const std::string fiducials = ",qrs_onset_ms,qrs_end_ms,t_end_ms,qrs_ms,qt_ms,rr_ms,tat_ms,rt_sd_ms,ari_sd_ms";
    EXPECT_EQ(header.substr(header.size() - fiducials.size()), fiducials);
    const std::string row = text.substr(text.find('\n') + 1);
    // qrs 52.5 + 41.25; qt 371 + 41.25; tat 20 - -3.25; rt SD of 230, 250, 270;
    // ARI SD of 233.25, 230, 180.
    EXPECT_NE(row.find(",-41.25,52.50,371.00,93.75,412.25,846,23.25,20.00,29.85\r\n"), std::string::npos) << row;
    const QualityTable t = parse_quality_table(text, "f.csv");
    EXPECT_EQ(t.beats[0].qrs_onset, -41.25);
    EXPECT_EQ(t.beats[0].t_end, 371.0);
    EXPECT_EQ(t.beats[0].rr, 846.0);
    EXPECT_EQ(t.beats[0].reference_ms, 0.0);
    EXPECT_EQ(header.find("ref_ms"), std::string::npos);

    // From the QRS onset: the times move by its nearest ms, intervals stay.
    std::vector<BeatRecord> moved = {b, b};
    moved[1].qrs_onset.reset();
    refer_to_qrs_onset(moved);
    EXPECT_EQ(moved[0].reference_ms, -41.0);
    EXPECT_EQ(moved[0].at[0], 38);
    EXPECT_EQ(moved[0].atf[0], 37.75);
    EXPECT_EQ(moved[0].rt[1], 291.0);
    EXPECT_EQ(moved[0].qrs_onset, -0.25);
    EXPECT_EQ(moved[0].ari, b.ari);
    EXPECT_FALSE(moved[1].at[0] || moved[1].atf[0] || moved[1].rt[0]);  // no onset: no times
    const std::string referred = quality_table_text(moved, true, true);
    EXPECT_EQ(referred.substr(referred.find('\r') - 7, 7), ",ref_ms");
    EXPECT_EQ(parse_quality_table(referred, "q.csv").beats[0].reference_ms, -41.0);
}

// Two beats as batch analysis writes them: lead 5 without a time, lead 12
// at the edge of the search, every time refined by +0.25 ms.
std::string batch_table() {
    BeatRecord b;
    b.recording = "dir/odd, name.dat";
    b.beat = 1;
    b.time_ms = 2108;
    b.corr = table_correlation(0.9875f);
    b.lag_ms = -2;
    for (int j = 0; j < LEADS; ++j) {
        b.at[j] = j - 30;
        b.atf[j] = j - 30 + 0.25;
    }
    b.at[4] = std::nullopt;
    b.atf[4] = std::nullopt;
    b.at[11] = 98;
    b.atf[11] = 98.25;
    b.flags[11] = LeadFlag::Edge;
    BeatRecord second = b;
    second.beat = 2;
    second.time_ms = 2950;
    return quality_table_text({b, second});
}

TEST(QualityTable, ReadsWhatBatchWrites) {
    const QualityTable t = parse_quality_table(batch_table(), "t.csv");
    EXPECT_TRUE(t.fractional);
    ASSERT_EQ(t.beats.size(), 2u);
    const BeatRecord& b = t.beats[0];
    EXPECT_EQ(b.recording, "dir/odd, name.dat");
    EXPECT_EQ(b.beat, 1);
    EXPECT_EQ(b.time_ms, 2108);
    EXPECT_FLOAT_EQ(static_cast<float>(b.corr), 0.9875f);
    EXPECT_EQ(b.lag_ms, -2);
    for (int j = 0; j < LEADS; ++j) {
        if (j == 4) {
            EXPECT_FALSE(b.at[j]);
            EXPECT_FALSE(b.atf[j]);
            continue;
        }
        const int at = j == 11 ? 98 : j - 30;
        EXPECT_EQ(b.at[j], at) << j;
        EXPECT_EQ(b.atf[j], at + 0.25) << j;
        EXPECT_EQ(b.flags[j], j == 11 ? LeadFlag::Edge : LeadFlag::None) << j;
    }
    EXPECT_EQ(t.beats[1].beat, 2);
    EXPECT_EQ(t.beats[1].time_ms, 2950);
    EXPECT_FALSE(b.map_time(5));
    EXPECT_FALSE(b.map_time(12));
    EXPECT_EQ(b.map_time(13), -17.75);
}

TEST(QualityTable, ColumnsByNameAndMapTimes) {
    std::string csv = "flags,lag_ms,corr,time_ms,beat,recording,extra";
    for (int lead = LEADS; lead >= 1; --lead) csv += "," + lead_column("at_", lead);
    csv += "\nfinal\n2:edge;3:flat,1,0.96,1500,1,r,x";
    for (int lead = LEADS; lead >= 1; --lead) csv += lead == 1 ? ",-7" : lead == 4 ? "," : ",0";
    const QualityTable t = parse_quality_table(csv.replace(csv.find("final\n"), 6, ""), "t.csv");
    EXPECT_FALSE(t.fractional);  // a table without atf_ columns
    ASSERT_EQ(t.beats.size(), 1u);
    const BeatRecord& b = t.beats[0];
    EXPECT_EQ(b.map_time(1), -7.0);
    EXPECT_FALSE(b.map_time(2));  // flagged edge
    EXPECT_FALSE(b.map_time(3));  // flagged flat
    EXPECT_FALSE(b.map_time(4));  // no time
    EXPECT_EQ(b.map_time(5), 0.0);

    BeatRecord f = b;
    f.atf[0] = -7.4;
    EXPECT_EQ(f.map_time(1), -7.4);  // the fractional time wins
}

TEST(QualityTable, LastRecordEndingInAnEmptyFieldWithoutALineEnd) {
    // flags last and empty (no lead flagged), as an editor may save it.
    std::string csv = "recording,beat,time_ms,corr,lag_ms";
    for (int lead = 1; lead <= LEADS; ++lead) csv += "," + lead_column("at_", lead);
    csv += ",flags\r\nr,3,1500,0.96,1";
    for (int lead = 1; lead <= LEADS; ++lead) csv += "," + std::to_string(lead);
    csv += ",";
    const QualityTable t = parse_quality_table(csv, "t.csv");
    ASSERT_EQ(t.beats.size(), 1u);
    EXPECT_EQ(t.beats[0].beat, 3);
    EXPECT_EQ(t.beats[0].flags, LeadFlags{});
    EXPECT_EQ(t.beats[0].map_time(64), 64.0);
}

TEST(QualityTable, ValuesAtTheLimitsAreRead) {
    std::string text = batch_table();
    text.replace(text.find(",1,2108,"), 8, ",1,10000000,");
    text.replace(text.find(",-30,"), 5, ",-1000,");
    text.replace(text.find("-29.75"), 6, "1000");
    const BeatRecord b = parse_quality_table(text, "t.csv").beats.at(0);
    EXPECT_EQ(b.time_ms, MAX_BEAT_TIME_MS);
    EXPECT_EQ(b.at[0], -1000);
    EXPECT_EQ(b.atf[0], 1000.0);
}

TEST(QualityTable, ErrorsNameTheLine) {
    std::string good = batch_table();
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "t.csv: empty file (expected a header row)"},
        {"recording,beat\r\n", "t.csv:1: no column 'time_ms' in the header"},
        {std::string(good).replace(good.find(",1,2108,"), 8, ",1,21x8,"), "t.csv:2: time_ms is not a number: '21x8'"},
        {std::string(good).replace(good.find(",1,2108,"), 8, ",1.5,2108,"), "t.csv:2: beat is not a whole number: '1.5'"},
        {std::string(good).replace(good.find(",-30,"), 5, ",-3.0,"), "t.csv:2: at_01 is not a whole number: '-3.0'"},
        {std::string(good).replace(good.find("12:edge"), 7, "12:side"),
         "t.csv:2: bad flag '12:side' (expected LEAD:edge, LEAD:flat or LEAD:edited, LEAD 1..64)"},
        {std::string(good).replace(good.find(",-2,"), 4, ","), "t.csv:2: 133 fields, the header has 134"},
        // Values no analysis writes, which would make a map or a score run away.
        {std::string(good).replace(good.find(",1,2108,"), 8, ",1,1e300,"),
         "t.csv:2: time_ms is outside 0..10000000 ms: '1e300'"},
        {std::string(good).replace(good.find(",1,2108,"), 8, ",1,-1,"), "t.csv:2: time_ms is outside 0..10000000 ms: '-1'"},
        {std::string(good).replace(good.find(",-30,"), 5, ",1001,"), "t.csv:2: at_01 is outside -1000..1000 ms: '1001'"},
        {std::string(good).replace(good.find("-29.75"), 6, "1e6"), "t.csv:2: atf_01 is outside -1000..1000 ms: '1e6'"},
        {std::string(good).replace(good.find("-29.75"), 6, "-1e300"),
         "t.csv:2: atf_01 is outside -1000..1000 ms: '-1e300'"},
    };
    for (const auto& c : cases) {
        try {
            parse_quality_table(c.text, "t.csv");
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const FormatError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace atmap::analysis
