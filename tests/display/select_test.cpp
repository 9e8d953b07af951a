// The select command: click time, nearest candidate, range check, cancel,
// and what an accepted selection leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sjis.hpp"
#include "display/plot.hpp"
#include "display/select.hpp"
#include "display_fixture.hpp"

namespace atmap::display {
namespace {

using platform::MouseButton;
using platform::MousePress;
using testing::count_colour;
using testing::RecordLog;
using testing::ScriptedOperator;

// These become DISPLAY_LEADS 1 to 3. Lead one, channel 21, is the one the template is copied from.
constexpr int LEAD_CHANNELS[3] = {21, 31, 45};

// Each value lies in −300..300, inside the 300 amplitude band set below. The value also changes
// with both channel and row, so a check can tell which sample was copied.
int16_t sample_value(int channel, int row) { return static_cast<int16_t>((row * 7 + channel * 13) % 601 - 300); }

// One command window with three display leads of known samples.
struct Session {
    ScriptedOperator op;
    platform::WindowSystem ws{op};
    RecordLog records;
    // Each time the command hands to its callback, in the order they came.
    std::vector<int32_t> selected;  // what the command reported as selected
    std::unique_ptr<ProgramState> st = make_state();

    Session() {
        // The observer is added before the command window opens, so every record written there is
        // kept.
        ws.add_observer(&records);
        ws.open_unit(COMMAND_UNIT);
        for (int j = 1; j <= 3; ++j) st->CONDITIONS.DISPLAY_LEADS(j) = static_cast<int16_t>(LEAD_CHANNELS[j - 1]);
        for (int ch : LEAD_CHANNELS)
            for (int row = 1; row <= 4000; ++row) st->recording.SAMPLES(ch, row) = sample_value(ch, row);
        for (int i = 1; i <= 4000; ++i) st->beats.TIME_AXIS(i) = static_cast<float>(i);
        SET_PLOT_FRAME(st->display.PLOT_FRAME, 300.0f);
    }
    // The list is written from entry 1 on. Entries after it keep the zero of a fresh state, and
    // the "empty entry" cases below rely on that.
    void candidates(std::vector<int16_t> sorted) {
        for (size_t i = 0; i < sorted.size(); ++i) st->beats.SORTED_CANDIDATES(static_cast<int>(i) + 1) = sorted[i];
    }
    void select() {
        SELECT_BEAT(ws, st->recording, st->CONDITIONS, st->beats, st->display, st->control.MENU_ANSWER,
                    [this](int32_t t) { selected.push_back(t); }, Language::Japanese);
    }
    std::vector<std::string> command_records() const { return records.of(COMMAND_UNIT); }
};

// A left press maps its column over 600 columns to 4000 ms. Column 300 gives 1999, not 2000,
// because the float product falls just short, and column 700 gives 4666. A right press at column
// 20 gives 3333, not the 133 its column would give.
TEST(Select, ClickTimeOfLeftAndRightPresses) {
    Session t;
    struct Case {
        MousePress press;
        int32_t click;
    };
    const Case cases[] = {
        {{MouseButton::Left, 300, 100}, 1999},
        {{MouseButton::Right, 20, 100}, 3333},
        {{MouseButton::Left, 0, 5}, 0},
        {{MouseButton::Left, 600, 5}, 3999},
        {{MouseButton::Left, 700, 5}, 4666},
    };
    for (const auto& c : cases) {
        // SELINTVL consumes one scripted press, so each press is queued just before its call.
        t.op.presses.push_back(c.press);
        const float x = SELINTVL(t.ws);
        EXPECT_EQ(click_time(t.st->display.PLOT_FRAME, x), c.click) << c.press.x;
    }
    // Waiting for the press leaves the command window with a cross cursor.
    EXPECT_EQ(t.ws.unit_window(COMMAND_UNIT)->cursor(), platform::Cursor::Cross);
}

TEST(Select, NearestCandidateAndRangeCheck) {
    struct Case {
        const char* what;
        std::vector<int16_t> sorted;
        MousePress press;
        const char* confirm;
        int32_t previous;
        int32_t selected;
        bool accepted;
    };
    // The click times come from the previous test: column 300 gives 1999, 100 gives 666 and 700
    // gives 4666. A tie such as 2100 and 1898 around 1999 goes to the earlier entry. A zero entry
    // still counts as a candidate. Only 201 to 3000 is accepted. With nothing within 4000 ms of
    // the click, the previous time is kept, and it is then range checked.
    const Case cases[] = {
        {"nearest", {2100, 1000}, {MouseButton::Left, 300, 9}, "y", 1234, 2100, true},
        {"right press", {2900, 1000}, {MouseButton::Right, 0, 0}, "Y", 1234, 2900, true},
        {"tie: earlier in the list", {2100, 1898}, {MouseButton::Left, 300, 9}, "y", 1234, 2100, true},
        {"empty entry nearer", {2000}, {MouseButton::Left, 100, 9}, "y", 1234, 0, false},
        {"exactly half: the candidate", {1332}, {MouseButton::Left, 100, 9}, "y", 1234, 1332, true},
        {"200 refused", {900, 200}, {MouseButton::Left, 30, 9}, "y", 1234, 200, false},
        {"201 accepted", {900, 201}, {MouseButton::Left, 30, 9}, "y", 1234, 201, true},
        {"3000 accepted", {3000, 900}, {MouseButton::Left, 450, 9}, "y", 1234, 3000, true},
        {"3001 refused", {3001, 900}, {MouseButton::Left, 450, 9}, "y", 1234, 3001, false},
        {"no is not n", {2100, 1000}, {MouseButton::Left, 300, 9}, "no", 1234, 2100, true},
        {"nothing within 4000: kept", {100}, {MouseButton::Left, 700, 9}, "y", 1234, 1234, true},
        {"nothing within 4000 at start", {100}, {MouseButton::Left, 700, 9}, "y", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session t;
        t.candidates(c.sorted);
        t.st->display.SELECTED_TIME = c.previous;
        // These marker values prove that a refused selection leaves the template in force
        // untouched.
        t.st->beats.TEMPLATE_CHANNEL = 99;   // the template in force
        t.st->beats.TEMPLATE(1) = 77;
        t.op.presses.push_back(c.press);
        // The first line answers the y/n question and the second the exit prompt. A refusal never
        // reads the second.
        t.op.lines = {c.confirm, "x"};

        t.select();

        EXPECT_EQ(t.st->display.SELECTED_TIME, c.selected);
        const auto cmd = t.command_records();
        ASSERT_FALSE(cmd.empty());
        if (c.accepted) {
            EXPECT_EQ(t.st->beats.TEMPLATE_CHANNEL, 21);
            // The template starts 25 samples before the selected time on lead one.
            EXPECT_EQ(t.st->beats.TEMPLATE(1), sample_value(21, c.selected - 25));
            EXPECT_EQ(cmd.back(), " " + jp("exit (x)："));
            EXPECT_EQ(t.selected, std::vector<int32_t>{c.selected});
        } else {
            EXPECT_EQ(t.st->beats.TEMPLATE_CHANNEL, 99);
            EXPECT_EQ(t.st->beats.TEMPLATE(1), 77);
            EXPECT_EQ(cmd.back(), " " + jp("エラー、200から3000msecの範囲にしてください。"));
            EXPECT_TRUE(t.selected.empty());
            EXPECT_EQ(t.op.lines.size(), 1u);  // "x" never read
        }
    }
}

// Only "n" or "N" cancels. The sentinel −5 shows that a cancel does not even store the click time,
// and only the two prompts are written.
TEST(Select, CancelWithEitherCaseOfN) {
    for (const char* answer : {"n", "N"}) {
        Session t;
        t.candidates({2100, 1000});
        t.st->display.CLICK_TIME = -5;
        t.op.presses.push_back({MouseButton::Left, 300, 9});
        t.op.lines = {answer};
        t.select();

        EXPECT_EQ(t.st->display.CLICK_TIME, -5) << answer;
        EXPECT_EQ(t.st->display.SELECTED_TIME, 0) << answer;
        EXPECT_EQ(t.st->beats.TEMPLATE_CHANNEL, 0) << answer;
        EXPECT_TRUE(t.selected.empty());
        const std::vector<std::string> expected = {" " + jp("選択する波形の線の近くをClick"),
                                                   " " + jp("これでいいですか? <y/n>")};
        EXPECT_EQ(t.command_records(), expected);
        // The marker at the click stays until the home view is redrawn.
        EXPECT_EQ(testing::colour_at(t.ws, COMMAND_UNIT, 300, 30), MARKER_COLOUR);
        EXPECT_EQ(testing::colour_at(t.ws, COMMAND_UNIT, 300, 269), MARKER_COLOUR);
    }
}

TEST(Select, AcceptedSelectionFillsTheTemplateFromLeadOne) {
    Session t;
    t.candidates({2100, 1000});
    t.op.presses.push_back({MouseButton::Left, 300, 9});
    t.op.lines = {"y", "x"};
    t.select();

    EXPECT_EQ(t.op.press_units, std::vector<int>{COMMAND_UNIT});
    EXPECT_EQ(t.st->display.CLICK_TIME, 1999);
    EXPECT_EQ(t.st->beats.TEMPLATE_CHANNEL, 21);
    // The 51 template samples run from 2100 − 25 to 2100 + 25, and entry 52 stays zero.
    for (int i = 1; i <= 51; ++i) EXPECT_EQ(t.st->beats.TEMPLATE(i), sample_value(21, 2100 + i - 26)) << i;
    EXPECT_EQ(t.st->beats.TEMPLATE(52), 0);
    // The view holds 1000 rows per lead, from the selected time − 199 (1901) to + 800 (2900).
    EXPECT_EQ(t.st->display.TEMPLATE_VIEW(1, 1), sample_value(21, 1901));
    EXPECT_EQ(t.st->display.TEMPLATE_VIEW(1000, 3), sample_value(45, 2900));
    EXPECT_TRUE(is_answer(t.st->control.MENU_ANSWER, 'x'));

    // The main window gets the selected time right-justified in twelve columns after the label.
    EXPECT_EQ(t.records.of(platform::MAIN_UNIT), std::vector<std::string>{" " + jp("選択した点（msec）") + "        2100"});
    EXPECT_EQ(t.selected, std::vector<int32_t>{2100});
    const std::vector<std::string> expected = {" " + jp("選択する波形の線の近くをClick"),
                                               " " + jp("これでいいですか? <y/n>"), " " + jp("exit (x)：")};
    EXPECT_EQ(t.command_records(), expected);

    // The command window was cleared (the click marker is gone) and holds the beat view.
    const platform::Surface& s = t.ws.unit_window(COMMAND_UNIT)->surface;
    // The window was cleared before the beat view was drawn, so no marker is left. The wave stays
    // within the 600 plot columns.
    EXPECT_EQ(count_colour(s, MARKER_COLOUR), 0);
    EXPECT_GT(count_colour(s, WAVE_COLOUR), 600);
    for (int y = 0; y < s.height; ++y)
        for (int x = 601; x < s.width; ++x) ASSERT_NE(platform::rgb_of(s.at(x, y)), WAVE_COLOUR) << x << "," << y;
}

}  // namespace
}  // namespace atmap::display
