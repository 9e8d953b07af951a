// The command line: modes, drives in both spellings, snapshots, and the
// errors of a bad line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.hpp"
#include "app/recording_name.hpp"

namespace atmap::app {
namespace {

// Prepends the program name so that the given words become argv[1] onward, as parse_options
// expects. argv holds pointers into the strings of the by-value args, and those stay valid for the
// whole call.
std::optional<Options> parse(std::vector<std::string> args, std::string& error) {
    args.insert(args.begin(), "atmap");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return parse_options(static_cast<int>(argv.size()), argv.data(), error);
}

TEST(Options, GoodLines) {
    std::string error;
    // An empty line is accepted: Auto mode and no drive mappings.
    auto o = parse({}, error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->mode, Options::Mode::Auto);
    EXPECT_TRUE(o->drives.empty());

    // Both spellings are used, "--drive VALUE" and "--drive=VALUE". The letter 'E' comes back as
    // 'e', and a relative folder is kept as written.
    o = parse({"--console", "--drive", "d=/srv/ecg", "--drive=E=rel/dir", "--snapshots=shots"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->mode, Options::Mode::Console);
    const std::vector<std::pair<char, std::string>> drives = {{'d', "/srv/ecg"}, {'e', "rel/dir"}};
    EXPECT_EQ(o->drives, drives);
    EXPECT_EQ(o->snapshots, "shots");

    // -h and --version only set flags. They do not stop the parse, and the options after them are
    // still read.
    o = parse({"--gui", "--snapshots", "dir", "-h", "--version"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->mode, Options::Mode::Gui);
    EXPECT_EQ(o->snapshots, "dir");
    EXPECT_TRUE(o->help);
    EXPECT_TRUE(o->version);

    // A word that is not an option is taken as the recording path.
    o = parse({"--lang", "en", "--data-folder=/srv/today", "/srv/x/abc.dat"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->language, Language::English);
    EXPECT_EQ(o->data_folder, "/srv/today");
    EXPECT_EQ(o->recording, "/srv/x/abc.dat");
    EXPECT_EQ(parse({"--lang=ja"}, error)->language, Language::Japanese);
}

TEST(Options, RecordingNames) {
    struct Case {
        const char* path;
        const char* folder;  // nullptr: refused
        const char* stem_or_error;
    };
    // The name limit counts columns, not characters. "心電図" is 3×2 = 6 columns and is accepted,
    // while "心電図a" is 3×2+1 = 7 and is refused.
    const Case cases[] = {
        {"/srv/x/abc.dat", "/srv/x", "abc"},
        {"abcdef.dat", ".", "abcdef"},
        {"/srv/abcdefg.dat", nullptr, "the name 'abcdefg' is 7 characters long, and the program reads recording names of at most six"},
        {"/srv/心電図.dat", "/srv", "心電図"},  // two columns each
        {"/srv/心電図a.dat", nullptr, "is 7 characters long"},
        {"/srv/a b.dat", nullptr, "holds a blank, a dot or a separator"},
        {"/srv/abc.txt", nullptr, "a recording is a file NAME.dat"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto n = recording_name(c.path, error);
        // A refused case only checks that its text appears somewhere in the error, so the cases
        // give fragments.
        if (c.folder) {
            ASSERT_TRUE(n) << c.path << ": " << error;
            EXPECT_EQ(n->folder, c.folder);
            EXPECT_EQ(n->stem, c.stem_or_error);
        } else {
            EXPECT_FALSE(n) << c.path;
            EXPECT_NE(error.find(c.stem_or_error), std::string::npos) << error;
        }
    }
}

TEST(Options, BadLinesSayWhy) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // Options are matched by their exact name or name=, so "--drivex" is unknown rather than a
    // misspelt --drive. A second bare path is reported as an unknown option because only one
    // recording is taken.
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--drive"}, "--drive needs a value"},
        {{"--drive", "d"}, "--drive expects LETTER=DIR, for example d=/srv/ecg"},
        {{"--drive=d="}, "--drive expects LETTER=DIR, for example d=/srv/ecg"},
        {{"--drive=1=/x"}, "--drive expects LETTER=DIR, for example d=/srv/ecg"},
        {{"--drivex"}, "unknown option --drivex"},
        {{"--snapshots"}, "--snapshots needs a value"},
        {{"--snapshots="}, "--snapshots expects a folder"},
        {{"--lang", "fr"}, "--lang expects ja or en"},
        {{"--lang"}, "--lang needs a value"},
        {{"--data-folder="}, "--data-folder expects a folder"},
        {{"a.dat", "b.dat"}, "unknown option b.dat"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << c.args[0];
        // Unlike the recording names, the whole error text must match.
        EXPECT_EQ(error, c.error) << c.args[0];
    }
}

}  // namespace
}  // namespace atmap::app
