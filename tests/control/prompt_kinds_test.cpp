// Every prompt of a session tells the operator what it awaits, in either
// language: the front ends offer menu letters, y/n and the recording's name
// from this alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/flow.hpp"
#include "platform/scripted_operator.hpp"
#include "recording/synthetic.hpp"
#include "support/fixtures.hpp"
#include "support/scratch.hpp"

namespace atmap::control {
namespace {

using platform::Awaits;
using platform::MAIN_UNIT;

const char* name_of(Awaits a) {
    switch (a) {
    case Awaits::Line: return "Line";
    case Awaits::Menu: return "Menu";
    case Awaits::YesNo: return "YesNo";
    case Awaits::Name: return "Name";
    case Awaits::Exit: return "Exit";
    }
    return "?";
}

struct Step {
    const char* typed;
    int unit;
    Awaits awaits;
};

// A session through every prompt, typos included: each typo is asked again
// and must be asked for the same kind of answer.
const Step SESSION[] = {
    {"y?", MAIN_UNIT, Awaits::YesNo},  // conditions all right? (a typo)
    {"0", MAIN_UNIT, Awaits::YesNo},   // asked again: no
    {"0", MAIN_UNIT, Awaits::YesNo},   // display leads all right? no
    {"13", MAIN_UNIT, Awaits::Line},   // the three leads
    {"23", MAIN_UNIT, Awaits::Line},
    {"37", MAIN_UNIT, Awaits::Line},
    {"1", MAIN_UNIT, Awaits::YesNo},   // correlation
    {"1", MAIN_UNIT, Awaits::YesNo},   // ratio
    {"0", MAIN_UNIT, Awaits::YesNo},   // print the beats?
    {"ab/", MAIN_UNIT, Awaits::Name},  // a name refused
    {"demo", MAIN_UNIT, Awaits::Name},
    {"s", COMMAND_UNIT, Awaits::Menu},
    {"y", COMMAND_UNIT, Awaits::YesNo},  // this selection all right?
    {"x", COMMAND_UNIT, Awaits::Exit},   // exit (x): once a plain line, now told apart for the x button
    {"c", COMMAND_UNIT, Awaits::Menu},
    {"d", COMMAND_UNIT, Awaits::Menu},
    {"ok", COMMAND_UNIT, Awaits::YesNo},  // save? not a y/n word
    {"y", COMMAND_UNIT, Awaits::YesNo},
    {"x", COMMAND_UNIT, Awaits::Menu},
};

std::string described(int unit, Awaits a, const std::string& typed) {
    return std::to_string(unit) + " " + name_of(a) + " <- " + typed;
}

class PromptKinds : public ::testing::TestWithParam<Language> {};

TEST_P(PromptKinds, EveryPromptSaysWhatItAwaits) {
    test::ScratchDir dir;
    std::filesystem::create_directories(dir / "data/map");
    recording::write_recording(dir / "data/map/demo.dat", test::synthetic(recording::SynthOptions{}).bytes);

    platform::testing::ScriptedOperator op;
    std::vector<std::string> expected;
    for (const Step& s : SESSION) {
        op.lines.emplace_back(s.typed);
        expected.push_back(described(s.unit, s.awaits, s.typed));
    }
    op.presses.push_back({platform::MouseButton::Left, 150, 150});  // near a beat inside the range

    platform::Platform pf(op);
    pf.drives.map('d', dir.path);
    auto st = make_state();
    st->language = GetParam();
    RUN_PROGRAM(*st, pf);

    ASSERT_EQ(op.line_kinds.size(), op.line_units.size());
    std::vector<std::string> asked;
    for (size_t i = 0; i < op.line_kinds.size(); ++i)
        asked.push_back(described(op.line_units[i], op.line_kinds[i], i < std::size(SESSION) ? SESSION[i].typed : "?"));
    EXPECT_EQ(asked, expected);
    EXPECT_TRUE(op.presses.empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "data/map/demoat.txt"));  // the save answered yes
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, PromptKinds, ::testing::Values(Language::Japanese, Language::English),
                         [](const auto& language) { return language.param == Language::English ? "English" : "Japanese"; });

}  // namespace
}  // namespace atmap::control
