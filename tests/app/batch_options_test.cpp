// The batch command line: conditions stored as the dialog stores the same
// typed text, the template choice, and the refusals of a bad line.
#include <gtest/gtest.h>

#include "app/batch.hpp"
#include "control/dialog.hpp"

namespace atmap::app {
namespace {

// Checks that every parse either succeeds with an empty error or fails with a reason, and never
// anything else.
std::optional<BatchCommand> parse(const std::vector<std::string>& args) {
    std::string error;
    auto c = parse_batch(args, error);
    EXPECT_EQ(c.has_value(), error.empty()) << error;
    return c;
}

// Without options, the conditions come from default_conditions(). Charts are on (PRINT_FLAG 1),
// the template is automatic, recovery is off and jobs is 0.
TEST(BatchOptions, Defaults) {
    const auto c = parse({"rec.dat"});
    ASSERT_TRUE(c);
    const Conditions d = default_conditions();
    EXPECT_EQ(c->settings.conditions.CORR_MIN, d.CORR_MIN);
    EXPECT_EQ(c->settings.conditions.R_RATIO, d.R_RATIO);
    EXPECT_EQ(c->settings.conditions.PRINT_FLAG, 1);
    EXPECT_EQ(c->settings.conditions.DISPLAY_LEADS(1), 21);
    EXPECT_FALSE(c->settings.template_ms);
    EXPECT_FALSE(c->settings.recovery);
    EXPECT_EQ(c->jobs, 0);
    EXPECT_TRUE(parse({"--recovery", "rec.dat"})->settings.recovery);
    EXPECT_FALSE(c->settings.qrs_onset_reference);
    EXPECT_TRUE(parse({"--reference", "qrs-onset", "rec.dat"})->settings.qrs_onset_reference);
    EXPECT_FALSE(parse({"--reference=beat", "rec.dat"})->settings.qrs_onset_reference);
    std::string error;
    // Called directly because this line must fail, and the error must name the two accepted words.
    EXPECT_FALSE(parse_batch({"--reference", "onset", "rec.dat"}, error));
    EXPECT_NE(error.find("--reference wants beat or qrs-onset"), std::string::npos) << error;
}

TEST(BatchOptions, CoefficientsStoreWhatTheDialogStores) {
    // Each text is given both as a separate value (--corr) and joined with '=' (--ratio). Both
    // must store exactly what control::typed_real stores for the same text, including forms such
    // as "95" and ".5".
    for (const std::string text : {"0.95", "95", "0.9", ".5", "1", "1.00", "0", "0.07"}) {
        const auto c = parse({"--corr", text, "--ratio=" + text, "x.dat"});
        ASSERT_TRUE(c) << text;
        const float typed = control::typed_real(text, "test");
        EXPECT_EQ(c->settings.conditions.CORR_MIN, typed) << text;
        EXPECT_EQ(c->settings.conditions.R_RATIO, typed) << text;
    }
}

// Values are taken both as "--jobs=3" and as a following argument. Both "a" and "b.dat" are kept
// as paths; their kind is only checked when the recordings are collected.
TEST(BatchOptions, GoodLines) {
    const auto c = parse({"--leads", "1,64,7", "--no-charts", "--template", "1200", "--jobs=3", "--recursive",
                          "--out", "o", "--table", "t.csv", "--summary", "s.csv", "a", "b.dat"});
    ASSERT_TRUE(c);
    // The stored DISPLAY_LEADS entries are not the typed lead numbers, so the values stored for 1,
    // 64 and 7 are pinned here.
    EXPECT_EQ(c->settings.conditions.DISPLAY_LEADS(1), 9);
    EXPECT_EQ(c->settings.conditions.DISPLAY_LEADS(2), 72);
    EXPECT_EQ(c->settings.conditions.DISPLAY_LEADS(3), 15);
    EXPECT_EQ(c->settings.conditions.PRINT_FLAG, 0);
    EXPECT_EQ(c->settings.template_ms, 1200);
    EXPECT_EQ(c->jobs, 3);
    EXPECT_TRUE(c->recursive);
    EXPECT_EQ(c->settings.out_dir, "o");
    EXPECT_EQ(c->table, "t.csv");
    EXPECT_EQ(c->summary, "s.csv");
    EXPECT_EQ(c->paths.size(), 2u);
    // A later --template overrides an earlier one, so "auto" after 1200 leaves no fixed template.
    EXPECT_FALSE(parse({"--template", "1200", "--template", "auto", "x.dat"})->settings.template_ms);
}

TEST(BatchOptions, Maps) {
    // With no --maps no maps are drawn, and the format defaults to PNG.
    EXPECT_TRUE(parse({"x.dat"})->maps.empty());
    EXPECT_EQ(parse({"x.dat"})->map_options.format, maps::Format::Png);
    const auto c = parse({"--maps", "m", "--maps-per-beat", "--layout", "vest.csv", "--isochrone", "2.5",
                          "--format=pdf", "x.dat"});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->maps, "m");
    EXPECT_EQ(c->layout, "vest.csv");
    EXPECT_TRUE(c->map_options.per_beat);
    EXPECT_EQ(c->map_options.isochrone, 2.5);
    EXPECT_EQ(c->map_options.format, maps::Format::Pdf);
}

TEST(BatchOptions, BadLinesAreRefusedWithAReason) {
    // Each line is paired with a part of the error it must produce. The map options
    // (--maps-per-beat, --interpolation, --format) are refused without --maps DIR, and --layout
    // without --maps DIR, --detect-bad or --repair. A coefficient is refused both outside 0..1 and
    // when longer than four characters, as in "0.955".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no recording"},
        {{"--corr", "1.5", "x.dat"}, "outside 0..1"},
        {{"--corr", "0.955", "x.dat"}, "at most 4 characters"},
        {{"--corr", "abc", "x.dat"}, "--corr wants"},
        {{"--ratio", "-0.1", "x.dat"}, "--ratio wants"},
        {{"--leads", "13,23", "x.dat"}, "three lead numbers"},
        {{"--leads", "13,23,65", "x.dat"}, "1..64"},
        {{"--leads", "0,23,37", "x.dat"}, "1..64"},
        {{"--leads", "13,23,37,40", "x.dat"}, "three lead numbers"},
        {{"--template", "soon", "x.dat"}, "--template wants"},
        {{"--jobs", "0", "x.dat"}, "--jobs wants"},
        {{"--out"}, "--out wants a value"},
        {{"--colour", "x.dat"}, "unknown option --colour"},
        {{"--maps", "m", "--isochrone", "0.1", "x.dat"}, "--isochrone wants a step in ms from 0.5 to 100"},
        {{"--maps-per-beat", "x.dat"}, "go with --maps DIR"},
        {{"--layout", "vest.csv", "x.dat"}, "--layout goes with --maps DIR, --detect-bad or --repair"},
        {{"--interpolation", "cubic", "x.dat"}, "go with --maps DIR"},
        {{"--format", "svg", "x.dat"}, "go with --maps DIR"},
        {{"--maps", "m", "--format", "gif", "x.dat"}, "--format wants png, svg or pdf, not 'gif'"},
        {{"--charts=no", "x.dat"}, "--charts takes no value"},
    };
    // Only a substring of the error is matched, so the reasons may carry more text.
    for (const auto& [args, reason] : cases) {
        std::string error;
        EXPECT_FALSE(parse_batch(args, error)) << reason;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
}

// Parsing accepts a .bdf path. collect_recordings then refuses it unless --channels gives a map,
// and with one it keeps the files in the order given.
TEST(BatchOptions, OtherFormatsAreTakenOnlyWithAChannelMap) {
    std::string error;
    const auto plain = parse({"rec.bdf", "a.dat"});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(collect_recordings(*plain, error));
    EXPECT_NE(error.find("rec.bdf is not a recording (*.dat) nor a folder (--channels MAP.csv"), std::string::npos)
        << error;
    const auto mapped = parse({"--channels", "m.csv", "rec.bdf", "a.dat"});
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->channels, "m.csv");
    error.clear();
    const auto files = collect_recordings(*mapped, error);
    ASSERT_TRUE(files) << error;
    EXPECT_EQ(files->files, (std::vector<std::string>{"rec.bdf", "a.dat"}));
}

}  // namespace
}  // namespace atmap::app
