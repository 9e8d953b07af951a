// The command line: modes, drives in both spellings, snapshots, and the
// errors of a bad line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.hpp"

namespace atmap::app {
namespace {

std::optional<Options> parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "atmap");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_options(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(Options, GoodLines) {
    std::string error;
    auto o = parse({}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->mode, Options::Mode::Auto);
    EXPECT_TRUE(o->drives.empty());

    o = parse({"--console", "--drive", "d=/srv/ecg", "--drive=E=rel/dir", "--snapshots=shots"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->mode, Options::Mode::Console);
    const std::vector<std::pair<char, std::string>> drives = {{'d', "/srv/ecg"}, {'e', "rel/dir"}};
    EXPECT_EQ(o->drives, drives);
    EXPECT_EQ(o->snapshots, "shots");

    o = parse({"--gui", "--snapshots", "dir", "-h", "--version"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->mode, Options::Mode::Gui);
    EXPECT_EQ(o->snapshots, "dir");
    EXPECT_TRUE(o->help);
    EXPECT_TRUE(o->version);
}

TEST(Options, BadLinesSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--drive"}, "--drive needs a value"},
        {{"--drive", "d"}, "--drive expects LETTER=DIR, for example d=/srv/ecg"},
        {{"--drive=d="}, "--drive expects LETTER=DIR, for example d=/srv/ecg"},
        {{"--drive=1=/x"}, "--drive expects LETTER=DIR, for example d=/srv/ecg"},
        {{"--drivex"}, "unknown option --drivex"},
        {{"--snapshots"}, "--snapshots needs a value"},
        {{"--snapshots="}, "--snapshots expects a folder"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << c.args[0];
        EXPECT_EQ(error, c.error) << c.args[0];
    }
}

}  // namespace
}  // namespace atmap::app
