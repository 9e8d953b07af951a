// Pixel conversion, the plot frame, the time label and the polylines.
#include <gtest/gtest.h>

#include <memory>

#include "display/plot.hpp"
#include "display_fixture.hpp"

namespace atmap::display {
namespace {

using testing::colour_at;
using testing::count_colour;
using testing::ScriptedOperator;

// The background a page gets from CHART_FEED, so any pixel of another colour has been drawn on.
constexpr platform::Rgb WHITE = 0xFFFFFF;

TEST(Pixel, TruncatesTheSinglePrecisionValue) {
    struct Case {
        float v;
        int16_t row, column;
    };
    const Case cases[] = {
        {0.9f, 269, 899},  {0.1f, 30, 100},  {0.5f, 150, 500},   {0.001f, 0, 1},
        {0.999f, 299, 999}, {0.6f, 180, 600}, {0.3f, 90, 300}, {-0.0015f, 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pixel_y(c.v), c.row) << c.v;
        EXPECT_EQ(pixel_x(c.v), c.column) << c.v;
    }
}

// The amplitudes 1000, 1234 and 37 show that the band is relative: zero sits on the middle row
// 150, plus one amplitude on row 269 (0.9) and minus one on row 30 (0.1).
TEST(PlotFrame, PutsTheAmplitudeBandAndFourSecondsOnTheirPixels) {
    for (float amplitude : {1000.0f, 1234.0f, 37.0f}) {
        auto f = std::make_unique<PlotFrame>();
        SET_PLOT_FRAME(*f, amplitude);
        EXPECT_EQ(pixel_y(frame_y(*f, 0.0f)), 150) << amplitude;
        EXPECT_EQ(pixel_y(frame_y(*f, amplitude)), 269) << amplitude;
        EXPECT_EQ(pixel_y(frame_y(*f, -amplitude)), 30) << amplitude;
        // Twice the amplitude would fall off the 300 rows, so frame_y stops it at 0.999 (row 299),
        // and at 0.001 (row 0) on the other side.
        EXPECT_EQ(pixel_y(frame_y(*f, 2 * amplitude)), 299) << amplitude;  // clipped to 0.999
        EXPECT_EQ(pixel_y(frame_y(*f, -2 * amplitude)), 0) << amplitude;   // clipped to 0.001
        // The time axis does not depend on the amplitude: 4000 ms reaches 0.6 of the width (column
        // 600), and 1000 ms reaches column 150.
        EXPECT_EQ(pixel_x(frame_x(*f, f->X_SCALE, 4000.0f)), 600);
        EXPECT_EQ(pixel_x(frame_x(*f, f->X_SCALE, 2000.0f)), 300);
        EXPECT_EQ(pixel_x(frame_x(*f, f->X_SCALE, 1000.0f)), 150);
        // The two marker points are the band's edges, the rows 30 and 269 that a vertical marker
        // spans in the Gpl2 test.
        EXPECT_EQ(pixel_y(f->MARKER_Y(1)), 30);
        EXPECT_EQ(pixel_y(f->MARKER_Y(2)), 269);
        EXPECT_EQ(f->MARKER_COUNT, 2);
        EXPECT_EQ(f->SEGMENT_POINTS, 1000);
    }
}

// The number written is t + 4000·k kept in 16 bits, right-justified in six columns and followed by
// one blank. For example 500 + 2·4000 gives 8500, and 30000 + 4000 gives 34000, which wraps to
// 34000 − 65536 = −31536.
TEST(Leadwr, SixColumnsAndOneBlankOfTheSixteenBitSum) {
    struct Case {
        int16_t t, k;
        const char* text;
    };
    const Case cases[] = {
        {1234, 0, "  1234 "}, {0, 0, "     0 "},     {-250, 0, "  -250 "},
        {500, 2, "  8500 "},  {30000, 1, "-31536 "},  // 34000 wraps in 16 bits
    };
    for (const auto& c : cases) EXPECT_EQ(leadwr_text(c.t, c.k), c.text) << c.t << " " << c.k;
}

// At the tile origin (50, 80), the text position moves to (20, 30), 30 left and 50 above, and the
// palette colour is 5.
TEST(Leadwr, WritesFromThirtyLeftAndFiftyAboveInPaletteFive) {
    ScriptedOperator op;
    platform::WindowSystem ws(op);
    CHART_FEED(ws, 14);
    LEADWR(ws, 50, 80, 1234, 0);
    const platform::Window& w = *ws.unit_window(14);
    EXPECT_EQ(w.colour, platform::palette_colour(5));
    EXPECT_EQ(w.pos_y, 30);
    EXPECT_GE(w.pos_x, 20);  // just right of the text (no move when no font is installed)
    // Every drawn pixel must lie right of and below the text position. This holds whether or not a
    // font draws anything.
    for (int y = 0; y < w.surface.height; ++y)
        for (int x = 0; x < w.surface.width; ++x)
            if (platform::rgb_of(w.surface.at(x, y)) != WHITE) {
                ASSERT_GE(x, 20);
                ASSERT_GE(y, 30);
            }
}

// A record is first written to the command window, so the checks below show that the new page
// starts its own text at row 0 and column 0. They also show that it takes both the drawing target
// and the focus from the command window.
TEST(ChartFeed, OpensAWhiteTargetWithTheFocus) {
    ScriptedOperator op;
    platform::WindowSystem ws(op);
    platform::Window& command = ws.open_unit(12);
    WRITE_RECORD(command, {"text"});
    CHART_FEED(ws, 14);
    platform::Window* page = ws.unit_window(14);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ws.target(), page);
    EXPECT_EQ(ws.focus(), page);
    EXPECT_EQ(count_colour(page->surface, WHITE), page->surface.width * page->surface.height);
    EXPECT_EQ(page->text_row, 0);
    EXPECT_EQ(page->text_column, 0);
}

// The row offset is minus the value over 32, truncated toward zero. So 64 is 2 rows up, ±31 stays
// on the baseline, −33 is 1 row down and 1800 is 56 rows up (1800/32 = 56.25).
TEST(Wavewrite, ThirtyTwoValuesPerPixelLargerValuesHigher) {
    struct Case {
        int16_t value;
        int rows_down;
    };
    const Case cases[] = {{64, -2}, {-33, 1}, {31, 0}, {-31, 0}, {32, -1}, {1800, -56}, {-1800, 56}};
    for (const auto& c : cases) {
        ScriptedOperator op;
        platform::WindowSystem ws(op);
        CHART_FEED(ws, 14);
        int16_t w[100];
        for (auto& v : w) v = c.value;
        // With the baseline at (100, 200), the checks put sample 50 at column 200 and sample 100
        // at column 300, the last column drawn.
        WAVEWRITE(ws, 100, 200, w, 2);
        const int y = 200 + c.rows_down;
        EXPECT_EQ(colour_at(ws, 14, 100, 200), CHART_COLOUR) << c.value;  // starts at the baseline
        EXPECT_EQ(colour_at(ws, 14, 200, y), CHART_COLOUR) << c.value;    // sample 50
        EXPECT_EQ(colour_at(ws, 14, 300, y), CHART_COLOUR) << c.value;    // sample 100
        EXPECT_EQ(colour_at(ws, 14, 301, y), WHITE) << c.value;
        EXPECT_EQ(colour_at(ws, 14, 200, y - 1), WHITE) << c.value;
        EXPECT_EQ(colour_at(ws, 14, 200, y + 1), WHITE) << c.value;
    }
}

// One point gives exactly one pixel, at 0.3 → column 300 and 0.9f → row 269.
TEST(Gpl, OnePointSetsOnePixel) {
    ScriptedOperator op;
    platform::WindowSystem ws(op);
    CHART_FEED(ws, 14);
    const float x = 0.3f, y = 0.9f;
    GPL(ws, 1, &x, &y);
    const platform::Surface& s = ws.unit_window(14)->surface;
    EXPECT_EQ(count_colour(s, WAVE_COLOUR), 1);
    EXPECT_EQ(colour_at(ws, 14, 300, 269), WAVE_COLOUR);
}

// Two points on column 250 join rows 30 to 269 inclusive, which is 240 pixels of the marker
// colour.
TEST(Gpl2, TwoPointsMakeAVerticalMarkerInItsColour) {
    ScriptedOperator op;
    platform::WindowSystem ws(op);
    CHART_FEED(ws, 14);
    const float x[2] = {0.25f, 0.25f}, y[2] = {0.1f, 0.9f};
    GPL2(ws, 2, x, y);
    const platform::Surface& s = ws.unit_window(14)->surface;
    EXPECT_EQ(count_colour(s, MARKER_COLOUR), 240);  // rows 30..269
    EXPECT_EQ(colour_at(ws, 14, 250, 30), MARKER_COLOUR);
    EXPECT_EQ(colour_at(ws, 14, 250, 269), MARKER_COLOUR);
}

}  // namespace
}  // namespace atmap::display
