// The quality table: the agreed flags format, reading a table back, and
// what a map takes from a row.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "maps/quality_table.hpp"

namespace atmap::maps {
namespace {

// Flags are held by zero-based index but written with one-based lead numbers, so some[11] becomes
// "12:edge" and some[63] "64:edge". Unflagged leads are left out, and pairs are joined by ';' in
// lead order, which makes an all-clear set the empty string both ways. Each bad text differs in
// one way: lead 0 or 65 outside 1..64, an unknown kind, no kind, a trailing or doubled separator,
// or a lead that is not a number.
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

// The first recording name holds a slash, a comma and a space, so it only survives if the CSV
// quotes it. Integer times run from -30 at lead 1 to 33 at lead 64. Fractional times, 0.25 later,
// exist only when fractional is set.
QualityTable sample(bool fractional) {
    QualityTable t;
    t.fractional = fractional;
    TableBeat b;
    b.recording = "dir/odd, name.dat";
    b.beat = 3;
    b.time_ms = 2108;
    b.corr = 0.9875;
    b.lag_ms = -2;
    for (int j = 0; j < LEADS; ++j) {
        b.at[j] = j - 30;
        if (fractional) b.atf[j] = j - 30 + 0.25;
    }
    b.at[4].reset();
    b.atf[4].reset();
    b.flags[11] = LeadFlag::Edge;
    t.beats.push_back(b);
    // The first row was copied into the table at push_back, so changing b now only shapes the
    // second row.
    b.beat = 4;
    b.recording = "demo";
    t.beats.push_back(b);
    return t;
}

TEST(QualityTable, ReadsBackWhatItWrites) {
    for (bool fractional : {false, true}) {
        const QualityTable t = sample(fractional);
        const std::string csv = quality_table_csv(t);
        const QualityTable back = parse_quality_table(csv, "t.csv");
        EXPECT_EQ(back.fractional, fractional);
        ASSERT_EQ(back.beats.size(), 2u);
        const TableBeat& b = back.beats[0];
        EXPECT_EQ(b.recording, "dir/odd, name.dat");
        EXPECT_EQ(b.beat, 3);
        EXPECT_EQ(b.time_ms, 2108);
        EXPECT_EQ(b.corr, 0.9875);
        EXPECT_EQ(b.lag_ms, -2);
        EXPECT_EQ(b.at, t.beats[0].at);
        EXPECT_EQ(b.atf, t.beats[0].atf);
        EXPECT_EQ(b.flags, t.beats[0].flags);
    }
    // The head of the integer table, field by field.
    const std::string csv = quality_table_csv(sample(false));
    EXPECT_EQ(csv.substr(0, 45), "recording,beat,time_ms,corr,lag_ms,at_01,at_0");
    const size_t row = csv.find("\r\n") + 2;
    EXPECT_EQ(csv.substr(row, 50), "\"dir/odd, name.dat\",3,2108,0.9875,-2,-30,-29,-28,-");
    EXPECT_NE(csv.find(",-27,,-25,"), std::string::npos);  // lead 5 empty
    // Lead 64's time, 64 - 30 - 1 = 33, is the integer table's last time, followed only by the
    // flags column.
    EXPECT_NE(csv.find(",33,12:edge\r\n"), std::string::npos);
}

// Columns are found by name, not position. The header lists them reversed, with an unknown "extra"
// column that must not stop the parse. The value loop below also runs from lead 64 down, so lead 1
// gets -7 and lead 4 an empty field.
TEST(QualityTable, ColumnsByNameAndMapTimes) {
    std::string csv = "flags,lag_ms,corr,time_ms,beat,recording,extra";
    for (int lead = LEADS; lead >= 1; --lead) csv += "," + lead_column("at_", lead);
    csv += "\nfinal\n2:edge;3:flat,1,0.96,1500,1,r,x";
    for (int lead = LEADS; lead >= 1; --lead) csv += lead == 1 ? ",-7" : lead == 4 ? "," : ",0";
    const QualityTable t = parse_quality_table(csv.replace(csv.find("final\n"), 6, ""), "t.csv");
    ASSERT_EQ(t.beats.size(), 1u);
    const TableBeat& b = t.beats[0];
    // map_time takes a one-based lead and gives no time for a flagged lead or an empty one. Lead
    // 5's 0 is a real time, not an absence.
    EXPECT_EQ(b.map_time(1), -7.0);
    EXPECT_FALSE(b.map_time(2));  // flagged edge
    EXPECT_FALSE(b.map_time(3));  // flagged flat
    EXPECT_FALSE(b.map_time(4));  // no time
    EXPECT_EQ(b.map_time(5), 0.0);

    TableBeat f = b;
    f.atf[0] = -7.4;
    EXPECT_EQ(f.map_time(1), -7.4);  // the fractional time wins
}

TEST(QualityTable, ErrorsNameTheLine) {
    std::string good = quality_table_csv(sample(true));
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"", "t.csv: empty file (expected a header row)"},
        {"recording,beat\r\n", "t.csv:1: no column 'time_ms' in the header"},
        {std::string(good).replace(good.find(",3,2108,"), 8, ",3,21x8,"), "t.csv:2: time_ms is not a number: '21x8'"},
        {std::string(good).replace(good.find(",3,2108,"), 8, ",3.5,2108,"), "t.csv:2: beat is not a whole number: '3.5'"},
        {std::string(good).replace(good.find(",-30,"), 5, ",-3.0,"), "t.csv:2: at_01 is not a whole number: '-3.0'"},
        {std::string(good).replace(good.find("12:edge"), 7, "12:side"),
         "t.csv:2: bad flag '12:side' (expected LEAD:edge or LEAD:flat, LEAD 1..64)"},
        {std::string(good).replace(good.find(",-2,"), 4, ","), "t.csv:2: 133 fields, the header has 134"},
    };
    // Only FormatError is caught. Any other exception escapes and fails the test, and an accepted
    // text is reported through ADD_FAILURE.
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
}  // namespace atmap::maps
