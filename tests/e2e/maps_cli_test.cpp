// The map and score subcommands as a user runs them: files written, exit
// status, and the messages for a bad layout, a bad table or bad options.
#include <gtest/gtest.h>

#include <string>

#include "analysis/quality_table.hpp"
#include "common/csv.hpp"
#include "platform/whole_files.hpp"
#include "support/scratch.hpp"

namespace atmap {
namespace {

using Result = test::Outcome;

// The arguments are appended after a single space and handed to the shell as they are, so the
// shell's own word splitting separates the paths and options, with the scratch folder as the place
// the command runs.
Result run(const test::ScratchDir& dir, const std::string& args) {
    return test::run_shell(std::string(ATMAP_BINARY) + " " + args, dir.path);
}

// Four beats of "demo" as batch analysis writes them, odd ones 1 ms later;
// with recovery also recovery times 240 ms after the activation.
void write_table(const std::filesystem::path& path, bool recovery = false) {
    // The beats are kept whole and turned into table text in one call at the end, so the header
    // and every column follow the same rule that batch output uses.
    std::vector<analysis::BeatRecord> beats;
    for (int n = 1; n <= 4; ++n) {
        analysis::BeatRecord b;
        b.recording = "demo";
        b.beat = n;
        b.time_ms = 1000 * n;
        // Every beat gets the same correlation of 0.99, converted through table_correlation into
        // the form the table stores.
        b.corr = analysis::table_correlation(0.99f);
        for (int j = 0; j < LEADS; ++j) {
            // For example, lead index 9 on beat 1 gives 1 * 5 - 1 * 3 + 1 = 3, and on beat 2 it
            // gives 2. Lead index 0 holds 1 on odd beats and 0 on even ones.
            b.at[j] = (j % 8) * 5 - (j / 8) * 3 + n % 2;
            // The refined time copies the activation just set; it is read through * because the
            // field only holds a value once it has been assigned.
            b.atf[j] = *b.at[j];
            // Recovery time lies 240 ms after the refined activation, so every interval below is
            // the same 240.
            if (recovery) b.rt[j] = *b.atf[j] + 240.0;
            if (recovery) b.ari[j] = 240.0;
        }
        beats.push_back(b);
    }
    // The recovery flag decides whether the rt and ari columns are written at all; the --measure
    // rt error case relies on a table written without them.
    platform::write_whole_file(path, analysis::quality_table_text(beats, recovery));
}

TEST(MapCommand, WritesTheMapsOfEachRecording) {
    const test::ScratchDir dir;
    write_table(dir / "t.csv");
    // --per-beat adds one map per beat, named with a three-digit beat number, to the median, IQR
    // and all-beats maps.
    const Result r = run(dir, "map " + (dir / "t.csv").string() + " --out " + (dir / "maps").string() +
                                  " --isochrone 2.5 --per-beat --format pdf");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"demo_median.pdf", "demo_iqr.pdf", "demo_beats.pdf", "demo_beat004.pdf"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / "maps" / name)) << name;
        // Each written name must also be reported on standard output, not only created.
        EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
    }
    // Without --out the maps go beside the table.
    EXPECT_EQ(run(dir, "map " + (dir / "t.csv").string()).status, 0);
    // The map without --format is expected as PNG.
    EXPECT_TRUE(std::filesystem::exists(dir / "demo_median.png"));
}

// Hand corrections: an excluded beat has no map, a moved mark changes its beat's.
TEST(MapCommand, AppliesHandCorrections) {
    const test::ScratchDir dir;
    write_table(dir / "t.csv");
    // CRLF line endings are used on purpose. The first row moves lead 1 on the beat at 1000 ms
    // from 1.00, the value write_table gives lead index 0 on beat 1, to 30.00. The second row has
    // an empty lead and excludes the whole beat at 2000 ms.
    platform::write_whole_file(dir / "demoedits.csv",
                               "recording,beat_ms,lead,measure,automatic,corrected\r\n"
                               "demo,1000,1,at,1.00,30.00\r\n"
                               "demo,2000,,excluded,,\r\n");
    const std::string table = (dir / "t.csv").string();
    // This run without edits is the reference for both checks below.
    ASSERT_EQ(run(dir, "map " + table + " --per-beat --format svg --out " + (dir / "plain").string()).status, 0);
    const Result r = run(dir, "map " + table + " --per-beat --format svg --out " + (dir / "edited").string() +
                                  " --edits " + (dir / "demoedits.csv").string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "plain" / "demo_beat002.svg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "edited" / "demo_beat002.svg"));
    const auto svg = [&](const char* folder, const char* name) { return platform::read_whole_file(dir / folder / name); };
    // The two map files for beat 1 are compared byte for byte, so any change made by the moved
    // mark shows up.
    EXPECT_NE(svg("plain", "demo_beat001.svg"), svg("edited", "demo_beat001.svg"));
}

// Recovery-time and ARI maps carry the measure in their names, beside the
// activation maps' own.
TEST(MapCommand, MapsOfRecoveryTimesAndArisHaveTheirOwnNames) {
    const test::ScratchDir dir;
    write_table(dir / "t.csv", true);
    for (const std::string measure : {"rt", "ari"}) {
        const Result r = run(dir, "map " + (dir / "t.csv").string() + " --measure " + measure);
        EXPECT_EQ(r.status, 0) << r.err;
        for (const char* kind : {"_median.png", "_iqr.png", "_beats.png"})
            EXPECT_TRUE(std::filesystem::exists(dir / ("demo_" + measure + kind))) << measure << kind;
    }
    // With --measure given, no file takes the plain activation names.
    EXPECT_FALSE(std::filesystem::exists(dir / "demo_median.png"));
}

TEST(MapCommand, ClearErrors) {
    const test::ScratchDir dir;
    write_table(dir / "t.csv");
    platform::write_whole_file(dir / "vest.csv", "lead,x,y,panel\n1,0,0,front\n1,1,0,front\n");
    const std::string table = (dir / "t.csv").string();
    const struct {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"map " + table + " --layout " + (dir / "vest.csv").string(), 1, "vest.csv:3: lead 1 is already on line 2"},
        {"map " + table + " --layout " + (dir / "none.csv").string(), 1, "none.csv: No such file or directory"},
        {"map " + (dir / "vest.csv").string(), 1, "vest.csv:1: no column 'recording' in the header"},
        {"map " + table + " --isochrone 0", 2, "--isochrone takes a step in ms from 0.5 to 100, not '0'"},
        {"map " + table + " --format gif", 2, "--format takes png, svg or pdf"},
        {"map " + table + " --measure qt", 2, "--measure takes at, rt or ari, not 'qt'"},
        {"map " + table + " --measure rt", 1, "no recovery times in the table (atmap batch --recovery)"},
        {"map", 2, "no table given"},
        {"map " + table + " --edits " + (dir / "vest.csv").string(), 1, "vest.csv:1: the header is not"},
        {"score " + table, 2, "a truth file and a table are needed"},
        {"score --truth " + table + " " + table, 1, "not a truth file"},
    };
    // In these cases, status 2 marks bad usage (options, missing arguments) and status 1 marks a
    // file or data that cannot be used.
    for (const auto& c : cases) {
        const Result r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        // Messages are matched as substrings of stderr, so a path prefix before the file name does
        // not matter.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
}

TEST(ScoreCommand, PrintsTheAccuracyTable) {
    const test::ScratchDir dir;
    write_table(dir / "t.csv");
    std::string truth = "recording,beat,time_ms,class";
    for (int lead = 1; lead <= LEADS; ++lead) truth += "," + lead_column("act_", lead);
    truth += "\n";
    for (int n = 1; n <= 4; ++n) {
        // Truth beats sit 10 ms after the table's beat times, and the expected 100.0 % sensitivity
        // requires them to still be paired.
        truth += "demo," + std::to_string(n) + "," + std::to_string(1000 * n + 10) + ",normal";
        // For lead index 0 the truth reads 1000.5 on beat 1 and 2000.5 on beat 2. The table holds
        // 1 and 0 at beat times 1000 and 2000, so the differences of +0.5 and -0.5 cancel in the
        // mean of the expected row.
        for (int j = 0; j < LEADS; ++j) truth += "," + std::to_string(1000 * n + (j % 8) * 5 - (j / 8) * 3) + ".5";
        truth += "\n";
    }
    platform::write_whole_file(dir / "truth.csv", truth);
    const Result r = run(dir, "score --truth " + (dir / "truth.csv").string() + " " + (dir / "t.csv").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sensitivity 100.0 %, positive predictive value 100.0 %"), std::string::npos) << r.out;
    // Odd beats measure 0.5 ms late, even ones 0.5 ms early.
    EXPECT_NE(r.out.find("\nall     256    0.000    0.500    0.500    256    0.000    0.500    0.500\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace atmap
