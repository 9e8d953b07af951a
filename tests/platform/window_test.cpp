// The window system: which window receives graphics, lines and clipping,
// clearing, window text and its echo, mouse waits and observers.
#include <gtest/gtest.h>

#include <functional>

#include "common/sjis.hpp"
#include "platform/window.hpp"
#include "platform/scripted_operator.hpp"

namespace atmap::platform {
namespace {

using testing::count_not;
using testing::ScriptedOperator;

// Reduces the target window to its unit so the step table can compare plain ints, with 0 standing
// for no target at all.
int target_unit(WindowSystem& ws) {
    Window* t = ws.target();
    return t ? t->unit() : 0;  // 0: no target
}

// Two windows are tracked separately: the target, which receives graphics calls, and the focus,
// which is never null and falls back to the main window. Each step runs in order on one shared
// system and is checked against the expected target and focus it leaves. Writing or reading a unit
// makes it both target and focus. Writing to main changes neither, and reading main moves only the
// focus. Closing the target clears it.
TEST(CurrentWindow, FollowsOpenWriteAndReadOfUnitsNeverMain) {
    struct Step {
        const char* what;
        std::function<void(WindowSystem&)> act;
        int target;
        int focus;
    };
    const Step steps[] = {
        {"nothing open", [](WindowSystem&) {}, 0, MAIN_UNIT},
        {"open 14", [](WindowSystem& ws) { ws.open_unit(14); }, 14, 14},
        {"open 12", [](WindowSystem& ws) { ws.open_unit(12); }, 12, 12},
        {"write 14", [](WindowSystem& ws) { ws.unit_window(14)->put_record(" "); }, 14, 14},
        {"write main", [](WindowSystem& ws) { ws.main_window().put_record("x"); }, 14, 14},
        {"read main", [](WindowSystem& ws) { ws.main_window().read_line(); }, 14, MAIN_UNIT},
        {"read 12", [](WindowSystem& ws) { ws.unit_window(12)->read_line(); }, 12, 12},
        {"close 14 (not target)", [](WindowSystem& ws) { ws.close_unit(14); }, 12, 12},
        {"close 12 (target)", [](WindowSystem& ws) { ws.close_unit(12); }, 0, MAIN_UNIT},
    };
    ScriptedOperator op;
    // One scripted line for each of the two read steps; a third read would throw EndOfInput.
    op.lines = {"a", "b"};
    WindowSystem ws(op);
    for (const Step& s : steps) {
        s.act(ws);
        EXPECT_EQ(target_unit(ws), s.target) << s.what;
        ASSERT_NE(ws.focus(), nullptr) << s.what;
        EXPECT_EQ(ws.focus()->unit(), s.focus) << s.what;
    }
    // Each read asks the operator in the window it was called on, main first and then 12, so
    // line_units records where input was requested.
    EXPECT_EQ(op.line_units, (std::vector<int>{MAIN_UNIT, 12}));
}

// With no target, every graphics call is dropped and the closed window's surface stays black.
TEST(CurrentWindow, NoTargetMeansGraphicsDoNothing) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(12);
    ws.close_unit(12);
    ws.SETCOLORRGB(0xFFFFFF);
    ws.MOVETO(0, 0);
    ws.LINETO(100, 100);
    ws.CLEARSCREEN();
    // The save refuses with -1, so the path is never written.
    EXPECT_EQ(ws.SAVEIMAGE("/tmp/never-written.bmp", 1, 1, 10, 10), -1);
    // Without a target the wait returns event 0 at once, without asking the operator for a press.
    EXPECT_EQ(ws.WAITONMOUSEEVENT(9).event, 0);
    EXPECT_TRUE(op.press_units.empty());
    EXPECT_EQ(count_not(w.snapshot(), pixel_of(0), 0, 0, 200, 200), 0);
    EXPECT_TRUE(ws.units().empty());
}

// Units open at 1024 by 768 with palette 0 behind palette 15 text, while the main window is 640 by
// 480.
TEST(Windows, UnitAndMainSurfacesAndColours) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& u = ws.open_unit(12);
    EXPECT_EQ(u.surface.width, 1024);
    EXPECT_EQ(u.surface.height, 768);
    EXPECT_EQ(u.background, palette_colour(0));
    EXPECT_EQ(u.text_colour, palette_colour(15));
    EXPECT_EQ(u.caption(), "Unit 12");
    const Window& m = ws.main_window();
    EXPECT_EQ(m.surface.width, 640);
    EXPECT_EQ(m.surface.height, 480);
    // A light ground with dark text: luminance far apart.
    auto luma = [](Rgb c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF); };
    EXPECT_GT(luma(m.background), 600u);
    EXPECT_LT(luma(m.text_colour), 200u);
    ws.open_unit(14);
    EXPECT_EQ(ws.units(), (std::vector<int>{12, 14}));
}

TEST(Palette, DefaultSixteenColours) {
    // Columns are read as the low, middle and high byte in turn, so entry 5 packs to 0x800080, the
    // value SETCOLOR(5) gives further down.
    const Rgb expected[16][3] = {{0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},
                                 {128, 0, 0},     {128, 0, 128},   {128, 128, 0},   {192, 192, 192},
                                 {128, 128, 128}, {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
                                 {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};
    for (int i = 0; i < 16; ++i) {
        const Rgb c = palette_colour(i);
        EXPECT_EQ(c & 0xFF, expected[i][0]) << i;
        EXPECT_EQ((c >> 8) & 0xFF, expected[i][1]) << i;
        EXPECT_EQ((c >> 16) & 0xFF, expected[i][2]) << i;
    }
}

// Pixels of a colour on a unit window after one line.
std::vector<std::pair<int, int>> line_pixels(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    // Each call starts from a fresh system and a black unit, so pixels never carry over from an
    // earlier line.
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(12);
    // 0x12345678 keeps 0x345678, the colour searched for below.
    ws.SETCOLORRGB(0x12345678);  // only the low 24 bits count
    ws.MOVETO(x0, y0);
    ws.LINETO(x1, y1);
    // LINETO leaves the current position at its end point.
    EXPECT_EQ(w.pos_x, x1);
    EXPECT_EQ(w.pos_y, y1);
    std::vector<std::pair<int, int>> on;
    Surface s = w.snapshot();
    // Pixels are collected row by row, left to right, so results come sorted by y and then x. For
    // example, 7,9 to 7,7 comes back as 7,7 then 7,8 then 7,9.
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            if (s.at(x, y) == pixel_of(0x345678)) on.emplace_back(x, y);
            else EXPECT_EQ(s.at(x, y), pixel_of(0)) << x << "," << y;
        }
    return on;
}

TEST(Lineto, BothEndPixelsOnePixelWide) {
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(line_pixels(10, 5, 13, 5), (P{{10, 5}, {11, 5}, {12, 5}, {13, 5}}));
    EXPECT_EQ(line_pixels(7, 9, 7, 7), (P{{7, 7}, {7, 8}, {7, 9}}));
    EXPECT_EQ(line_pixels(3, 3, 3, 3), (P{{3, 3}}));
    // For slope 1/3 there is one pixel per column, and y steps at x=2 and x=5.
    EXPECT_EQ(line_pixels(0, 0, 6, 2), (P{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}));
    P diag = line_pixels(20, 40, 60, 0);
    // Columns 20 to 60 inclusive give 41 pixels, and each falls one row per column, so x+y stays
    // 60.
    ASSERT_EQ(diag.size(), 41u);  // one pixel per column of a 45-degree line
    for (auto [x, y] : diag) EXPECT_EQ(x + y, 60);
}

TEST(Lineto, WildCoordinatesClipToTheSurface) {
    using P = std::vector<std::pair<int, int>>;
    // The whole line lies left of column 0, so nothing is drawn even though it spans every row.
    EXPECT_TRUE(line_pixels(-32768, -32768, -1, 32767).empty());
    // The line starts at 1024, one past the last column, so none of it is on the surface.
    EXPECT_TRUE(line_pixels(1024, 0, 32767, 767).empty());
    // Clipped to the surface, the line covers all 1024 columns of row 100, from 0 to 1023.
    P across = line_pixels(-32768, 100, 32767, 100);
    ASSERT_EQ(across.size(), 1024u);
    EXPECT_EQ(across.front(), (std::pair{0, 100}));
    EXPECT_EQ(across.back(), (std::pair{1023, 100}));
    EXPECT_EQ(line_pixels(1023, 767, 1030, 767), (P{{1023, 767}}));
}

TEST(Colours, SetColourUsesThePaletteAndBackgroundFeedsClear) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(14);
    // Palette 5 is 0x800080.
    ws.SETCOLOR(5);
    EXPECT_EQ(w.colour, 0x800080u);
    // The background is only stored here; the surface changes at the next clear.
    ws.SETBKCOLORRGB(0xFFFFFF);
    EXPECT_EQ(count_not(w.snapshot(), pixel_of(0), 0, 0, 1023, 767), 0);  // not until the clear
    ws.MOVETO(0, 0);
    ws.LINETO(10, 0);
    w.put_record(" abc");
    ASSERT_EQ(w.text_row, 1);
    // The clear paints the stored background over the line and text, and resets the text position
    // to 0,0.
    ws.CLEARSCREEN();
    EXPECT_EQ(count_not(w.snapshot(), pixel_of(0xFFFFFF), 0, 0, 1023, 767), 0);
    EXPECT_EQ(w.text_row, 0);
    EXPECT_EQ(w.text_column, 0);
}

TEST(WindowText, RecordsAdvanceByLinesAndScrollWhenFull) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(12);
    ws.SETCOLORRGB(0x00FF00);
    ws.MOVETO(500, 767);
    ws.LINETO(505, 767);  // a mark on the last pixel row, away from the text
    // The number of whole text lines that fit in 768 pixel rows.
    const int rows = 768 / CELL_HEIGHT;
    for (int i = 0; i < rows; ++i) w.put_record("x");
    EXPECT_EQ(w.text_row, rows);
    EXPECT_EQ(w.snapshot().at(500, 767), pixel_of(0x00FF00));  // full, but not yet scrolled
    // One record past a full screen scrolls the surface up by CELL_HEIGHT, and text_row stays at
    // the last line.
    w.put_record("y");
    Surface s = w.snapshot();
    EXPECT_EQ(s.at(500, 767 - CELL_HEIGHT), pixel_of(0x00FF00));
    EXPECT_EQ(s.at(500, 767), pixel_of(0));  // the mark moved up one row
    EXPECT_EQ(w.text_row, rows);
}

TEST(WindowText, TextCellsArePaintedWithTheBackgroundAndDoubleByteTakesTwo) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(12);
    // The background paints only the cells text is written into, so the rest of the surface stays
    // black.
    ws.SETBKCOLORRGB(0x0000FF);  // red ground for the text cells only (no clear)
    w.put_record(jp("表") + "a");  // three cells
    Surface s = w.snapshot();
    // The double-byte character fills cells 1 and 2 and 'a' fills cell 3, so the last pixel column
    // of cell 3 is coloured and everything right of it is black.
    EXPECT_NE(s.at(3 * CELL_WIDTH - 1, 0), pixel_of(0));
    EXPECT_EQ(count_not(s, pixel_of(0), 3 * CELL_WIDTH, 0, 100, 15), 0);
    EXPECT_EQ(count_not(s, pixel_of(0), 0, CELL_HEIGHT, 100, 40), 0);
    // A line longer than the window wraps: 130 cells on 128 columns.
    w.put_record(std::string(130, 'z'));
    // The first record leaves row 1, and the 130 cells wrap over two lines, ending at row 3.
    EXPECT_EQ(w.text_row, 3);
}

TEST(WindowText, ARecordAsWideAsTheWindowTakesOneLine) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& main = ws.main_window();  // 80 columns
    // Exactly 80 cells fill one line without an extra blank line; 81 cells spill onto a second.
    main.put_record(std::string(80, 'm'));
    EXPECT_EQ(main.text_row, 1);
    main.put_record(std::string(81, 'm'));
    EXPECT_EQ(main.text_row, 3);
}

TEST(WindowText, ReadLineEchoesTheTypedLineAtTheTextPosition) {
    ScriptedOperator op;
    op.lines = {"typed"};
    WindowSystem ws(op);
    Window& w = ws.open_unit(12);
    ws.SETBKCOLORRGB(0x0000FF);
    w.put_record(" prompt");
    EXPECT_EQ(w.read_line(), "typed");
    EXPECT_EQ(w.text_row, 2);
    Surface s = w.snapshot();
    EXPECT_NE(s.at(0, CELL_HEIGHT), pixel_of(0));              // echo on the second line
    // The five characters of "typed" cover cells 0 to 4, and cell 5 stays black.
    EXPECT_EQ(s.at(5 * CELL_WIDTH, CELL_HEIGHT), pixel_of(0));  // five cells only
    EXPECT_THROW(w.read_line(), EndOfInput);
}

// Logs each observer call as text. window_changed is only counted, because drawing raises it many
// times.
struct Recorder : WindowObserver {
    std::vector<std::string> events;
    void record_written(const Window& w, std::string_view line) override {
        events.push_back("record " + std::to_string(w.unit()) + " " + std::string(line));
    }
    void window_opened(const Window& w) override { events.push_back("open " + std::to_string(w.unit())); }
    void window_closed(int unit) override { events.push_back("close " + std::to_string(unit)); }
    void waiting_for_press(const Window& w) override { events.push_back("wait " + std::to_string(w.unit())); }
    void window_changed(const Window&) override { ++changes; }
    int changes = 0;
};

TEST(Mouse, WaitTakesAPressInTheTargetWithinTheMask) {
    ScriptedOperator op;
    // The first right press is refused by the first wait, the left press is taken, and the last
    // right press answers the second wait.
    op.presses = {{MouseButton::Right, 7, 8}, {MouseButton::Left, 300, 40}, {MouseButton::Right, 1, 2}};
    WindowSystem ws(op);
    Recorder rec;
    ws.add_observer(&rec);
    ws.open_unit(12);
    ws.SETMOUSECURSOR(Cursor::Cross);
    EXPECT_EQ(ws.unit_window(12)->cursor(), Cursor::Cross);
    // The refused right press is still taken from the operator, which is why three presses are
    // asked in 12.
    MouseEvent e = ws.WAITONMOUSEEVENT(MOUSE_LBUTTONDOWN);  // the right press does not count
    EXPECT_EQ(e.event, MOUSE_LBUTTONDOWN);
    EXPECT_EQ(e.x, 300);
    EXPECT_EQ(e.y, 40);
    e = ws.WAITONMOUSEEVENT(9);
    EXPECT_EQ(e.event, MOUSE_RBUTTONDOWN);
    EXPECT_EQ((std::pair{e.x, e.y}), (std::pair{1, 2}));
    EXPECT_EQ(op.press_units, (std::vector<int>{12, 12, 12}));
    // Observers hear one wait per WAITONMOUSEEVENT call, not one per press taken.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"open 12", "wait 12", "wait 12"}));
}

TEST(Observers, SeeRecordsOpensClosesAndChanges) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Recorder rec;
    ws.add_observer(&rec);
    ws.main_window().put_record(" hello");
    ws.open_unit(14);
    ws.unit_window(14)->put_record(" ");
    ws.open_unit(14);  // already open: the same window, made the target again
    int before = rec.changes;
    ws.LINETO(3, 3);
    EXPECT_GT(rec.changes, before);
    ws.close_unit(14);
    // The main window reports as unit -1, and records arrive with their leading space. Reopening
    // 14 adds no second open, and LINETO only counts as a change.
    EXPECT_EQ(rec.events, (std::vector<std::string>{"record -1  hello", "open 14", "record 14  ", "close 14"}));
}

}  // namespace
}  // namespace atmap::platform
