// The sidecar file of hand corrections: its exact text, read back, applied
// to beats, and the rows a reader refuses.
#include <gtest/gtest.h>

#include "analysis/edits.hpp"
#include "analysis/quality_table.hpp"
#include "common/error.hpp"

namespace atmap::analysis {
namespace {

// Three edits of the recording "demo": activation corrections at 1234.5 ms on leads 3 and 4, lead
// 4 without a corrected value, and the beat at 2000 ms excluded, which carries lead 0 and no
// times.
std::vector<Edit> sample() {
    return {{"demo", 1234.5, 3, EditMeasure::At, 40.25, 43.5},
            {"demo", 1234.5, 4, EditMeasure::At, 38.0, std::nullopt},
            {"demo", 2000.0, 0, EditMeasure::Excluded, std::nullopt, std::nullopt}};
}

// The expected text shows the writer's form: CRLF line ends, times with two decimals, the beat
// time in its shortest form (2000), and lead 0 or an absent value as an empty cell.
TEST(Edits, TextIsTheDocumentedCsv) {
    EXPECT_EQ(edits_text(sample()),
              "recording,beat_ms,lead,measure,automatic,corrected\r\n"
              "demo,1234.5,3,at,40.25,43.50\r\n"
              "demo,1234.5,4,at,38.00,\r\n"
              "demo,2000,,excluded,,\r\n");
    const std::vector<Edit> back = parse_edits(edits_text(sample()), "demoedits.csv");
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].lead, 3);
    EXPECT_EQ(back[0].corrected, 43.5);
    EXPECT_EQ(back[1].automatic, 38.0);
    EXPECT_FALSE(back[1].corrected);
    EXPECT_EQ(back[2].measure, EditMeasure::Excluded);
    EXPECT_EQ(back[2].beat_ms, 2000.0);
}

// Beats 1 and 3 share a time but not a recording; beat 2 names its recording by a path.
TEST(Edits, AppliedToTheirBeatsOnly) {
    std::vector<BeatRecord> beats(3);
    const double times[] = {1234.5, 2000.0, 1234.5};
    const char* names[] = {"demo", "/data/demo.dat", "other"};  // a table may name it by its path
    for (size_t i = 0; i < 3; ++i) {
        beats[i].recording = names[i];
        beats[i].beat = static_cast<int>(i) + 1;
        beats[i].time_ms = times[i];
        for (int lead = 1; lead <= LEADS; ++lead) {
            beats[i].at[static_cast<size_t>(lead - 1)] = 40;
            beats[i].atf[static_cast<size_t>(lead - 1)] = 40.25;
        }
    }
    std::vector<Edit> edits = sample();
    // This row comes first for the same beat and lead, so the later row's 43.5 must win over its
    // 10.0.
    edits.insert(edits.begin(), Edit{"demo", 1234.5, 3, EditMeasure::At, 40.25, 10.0});  // replaced by the later row
    const std::vector<BeatRecord> out = apply_edits(beats, edits);
    // The path "/data/demo.dat" still matches "demo", so its beat at 2000 ms is excluded.
    ASSERT_EQ(out.size(), 2u);  // beat 2 excluded
    EXPECT_EQ(out[0].beat, 1);
    EXPECT_EQ(out[0].map_time(3), 43.5);
    // The integer time follows the correction, rounded: 43.5 gives 44.
    EXPECT_EQ(out[0].at[2], 44);
    // A correction with no corrected value leaves the lead without a time.
    EXPECT_FALSE(out[0].map_time(4));
    EXPECT_FALSE(out[0].at[3]);
    EXPECT_EQ(out[0].map_time(5), 40.25);
    // The flags of both edited leads read back unchanged.
    EXPECT_EQ(format_flags(out[0].flags), "3:edited;4:edited");
    EXPECT_EQ(parse_flags("3:edited;4:edited"), out[0].flags);
    EXPECT_EQ(out[1].recording, "other");  // the same time in another recording
    EXPECT_EQ(out[1].map_time(3), 40.25);
}

TEST(Edits, BadRowsAreRefusedWithTheirLine) {
    const std::string header = "recording,beat_ms,lead,measure,automatic,corrected\r\n";
    struct Case {
        std::string text;
        const char* says;
    };
    const Case cases[] = {
        {"recording,beat,lead\r\n", "header"},
        {header + "demo,12,65,at,,\r\n", "e.csv:2: lead is not 1..64"},
        {header + "demo,12,3,at,,1\r\ndemo,x,3,at,,\r\n", "e.csv:3: beat_ms is not a number"},
        {header + "demo,12,3,rt,,\r\n", "neither at nor excluded"},
        {header + "demo,12,3,excluded,,\r\n", "an excluded beat names no lead"},
        {header + "demo,12,3,at,,4x\r\n", "corrected is not a number"},
        {header + "demo,12,3,at\r\n", "4 fields"},
    };
    for (const auto& c : cases) {
        try {
            parse_edits(c.text, "e.csv");
            // Reaching here means the bad text was accepted.
            ADD_FAILURE() << c.text;
        } catch (const FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace atmap::analysis
