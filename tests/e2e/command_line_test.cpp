// The command lines as a user types them, through the real binaries: the
// program's and synth's help and refusals, --name=value where it used to be
// refused, and synth's options as the manual lists them.
#include <gtest/gtest.h>

#include <sstream>
#include <set>
#include <string>

#include "support/man_page.hpp"
#include "support/scratch.hpp"

namespace atmap {
namespace {

using test::Outcome;

// `command` run in the scratch folder, where its files go.
Outcome run_in(const test::ScratchDir& dir, const std::string& command) {
    return test::run_shell("cd " + dir.path.string() + " && " + command, dir.path);
}

TEST(CommandLine, EveryBinaryHelpsAndRefusesAlike) {
    const test::ScratchDir dir;
    const struct {
        std::string binary, name;  // name: the usage's and the messages' prefix
    } commands[] = {
        {ATMAP_BINARY, "atmap"},          {ATMAP_BINARY " batch", "atmap batch"},
        {ATMAP_BINARY " map", "atmap map"}, {ATMAP_BINARY " score", "atmap score"},
        {ATMAP_BINARY " import", "atmap import"}, {ATMAP_BINARY " export", "atmap export"},
        {SYNTH_BINARY, "synth"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const Outcome h = run_in(dir, c.binary + " -h");
        EXPECT_EQ(h.status, 0);
        EXPECT_TRUE(h.out.starts_with("usage: " + c.name + " ")) << h.out;
        EXPECT_NE(h.out.find("\n  -h, --help  "), std::string::npos) << h.out;
        const Outcome help = run_in(dir, c.binary + " --help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out, h.out);

        const Outcome bad = run_in(dir, c.binary + " --bogus");
        EXPECT_EQ(bad.status, 2);
        EXPECT_TRUE(bad.err.starts_with(c.name + ": unknown option --bogus\nusage: " + c.name + " ")) << bad.err;

        // After --, -h is an argument: no help, whatever else the command makes of it.
        const Outcome ended = run_in(dir, c.binary + " -- -h");
        EXPECT_NE(ended.status, 0);
        EXPECT_EQ(ended.out.find("usage:"), std::string::npos) << ended.out;
    }
}

TEST(CommandLine, ValuesAfterAnEqualsSign) {
    const test::ScratchDir dir;
    const Outcome synth = run_in(dir, SYNTH_BINARY " --out=a.dat --seed=4 --flat=3");
    EXPECT_EQ(synth.status, 0) << synth.err;
    const Outcome batch = run_in(dir, ATMAP_BINARY " batch --no-charts --table=t.csv a.dat");
    ASSERT_EQ(batch.status, 0) << batch.err;
    const Outcome map = run_in(dir, ATMAP_BINARY " map t.csv --out=maps --format=svg");
    EXPECT_EQ(map.status, 0) << map.err;
    EXPECT_TRUE(std::filesystem::exists(dir / "maps" / "a_median.svg"));
    const Outcome flag = run_in(dir, ATMAP_BINARY " map t.csv --per-beat=yes");
    EXPECT_EQ(flag.status, 2);
    EXPECT_TRUE(flag.err.starts_with("atmap map: --per-beat takes no value\n")) << flag.err;
}

// synth's options are the ones its help lists (made from its declarations).
TEST(CommandLine, TheManualListsSynthsOptions) {
    const test::ScratchDir dir;
    const Outcome help = run_in(dir, SYNTH_BINARY " --help");
    std::set<std::string> declared;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("  --")) declared.insert(line.substr(2, line.find(' ', 2) - 2));
    declared.erase("--help");
    EXPECT_GT(declared.size(), 5u);
    const test::ManPage page = test::read_man_page(test::read_file(ATMAP_SOURCE_DIR "/doc/atmap.1"));
    EXPECT_EQ(page.listed.at("atmap-synth"), declared);
}

}  // namespace
}  // namespace atmap
