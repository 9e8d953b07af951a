// The provenance a batch run leaves beside its tables, read back with the
// JSON library: what made the tables (version, command line, conditions,
// template rule, matching, layout), when, and which tables it wrote; and
// where it goes without a table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "common/version.hpp"
#include "recording/synthetic.hpp"
#include "support/scratch.hpp"

namespace atmap {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// json::parse throws on text that is not JSON, which ends the test with an exception.
json read_json(const fs::path& p) { return json::parse(test::read_file(p)); }

TEST(Provenance, BesideTheFirstTableWithHowTheTablesWereMade) {
    test::ScratchDir dir;
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "t");
    recording::write_recording(dir / "in" / "r1.dat", recording::make_synthetic({}).bytes);
    const std::string tables = "--table " + (dir / "t" / "beats.csv").string() + " --summary " +
                               (dir / "summary.csv").string();
    // Each option should reappear in the provenance: --leads becomes display_leads, --corr becomes
    // least_correlation, and --refine becomes the refined matching rule. Leaving out --template
    // gives the auto rule.
    const test::Outcome r = test::run_shell(std::string(ATMAP_BINARY) +
                                                " batch --no-charts --corr 0.9 --leads 12,30,40 --refine --out " +
                                                (dir / "o").string() + " " + tables + " " + (dir / "in").string(),
                                            dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(dir / "t" / "beats.provenance.json"));
    // Only the first table named, the --table one, gets a provenance file beside it.
    EXPECT_FALSE(fs::exists(dir / "summary.provenance.json"));  // one per run, beside the first table
    const json p = read_json(dir / "t" / "beats.provenance.json");

    EXPECT_EQ(p["version"], VERSION);
    const json& line = p["command_line"];
    ASSERT_GE(line.size(), 3u);
    // The program and its subcommand form a single first element.
    EXPECT_EQ(line[0], "atmap batch");
    EXPECT_EQ(line[1], "--no-charts");
    EXPECT_EQ(line.back(), (dir / "in").string());
    EXPECT_EQ(p["conditions"]["display_leads"], json({12, 30, 40}));
    EXPECT_EQ(p["conditions"]["least_correlation"], 0.9);
    // No option sets this ratio, so 0.5 is what the run records on its own.
    EXPECT_EQ(p["conditions"]["r_wave_ratio"], 0.5);
    EXPECT_EQ(p["conditions"]["charts"], false);
    EXPECT_EQ(p["template"]["rule"], "auto");
    EXPECT_EQ(p["matching"]["rule"], "refined");
    EXPECT_EQ(p["layout"]["source"], "built-in");
    EXPECT_EQ(p["recordings"]["analysed"], 1);
    // Both tables are listed in the order given on the command line.
    EXPECT_EQ(p["tables"], json({(dir / "t" / "beats.csv").string(), (dir / "summary.csv").string()}));
    // ISO 8601 UTC to the millisecond, the end not before the start.
    const std::string started = p["started"], ended = p["ended"];
    // Only the length is checked against the sample timestamp, not its value.
    EXPECT_EQ(started.size(), std::string("2026-12-15T06:34:38.123Z").size()) << started;
    EXPECT_EQ(started.back(), 'Z');
    // A plain string comparison orders these times correctly because the ISO form has fixed width.
    EXPECT_LE(started, ended);
}

TEST(Provenance, WithoutATableWhereTheOutputsGo) {
    test::ScratchDir dir;
    fs::create_directories(dir / "in");
    recording::write_recording(dir / "in" / "r1.dat", recording::make_synthetic({}).bytes);
    const auto run = [&](const std::string& options) {
        const test::Outcome r = test::run_shell(
            std::string(ATMAP_BINARY) + " batch --no-charts --template 1300 " + options + " " + (dir / "in").string(),
            dir.path);
        EXPECT_EQ(r.status, 0) << r.err;
    };
    run("--out " + (dir / "o").string());
    // With no table, the provenance file takes a fixed name inside the --out folder, and its table
    // list is an empty array.
    const json out = read_json(dir / "o" / "atmap-batch.provenance.json");
    EXPECT_EQ(out["tables"], json::array());
    EXPECT_EQ(out["template"]["rule"], "click");
    EXPECT_EQ(out["template"]["ms"], 1300);
    EXPECT_EQ(out["matching"]["rule"], "classic");

    // With neither a table nor --out, the file goes to the input folder and records where the
    // outputs went.
    run("");  // beside the recording's outputs
    const json beside = read_json(dir / "in" / "atmap-batch.provenance.json");
    EXPECT_EQ(beside["outputs_folder"], "beside each recording");
}

}  // namespace
}  // namespace atmap
