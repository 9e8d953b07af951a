// The home view: three leads in one band, clipped at the frame's edges,
// and a marker per candidate, latest first.
#include <gtest/gtest.h>

#include <memory>

#include "display/home_view.hpp"
#include "display/plot.hpp"
#include "display_fixture.hpp"

namespace atmap::display {
namespace {

using testing::colour_at;
using testing::count_colour;
using testing::ScriptedOperator;

constexpr platform::Rgb BLACK = 0x000000;
constexpr float AMPLITUDE = 1000.0f;

struct HomeViewTest : ::testing::Test {
    ScriptedOperator op;
    platform::WindowSystem ws{op};
    std::unique_ptr<BeatsState> beats = std::make_unique<BeatsState>();
    std::unique_ptr<DisplayState> display = std::make_unique<DisplayState>();

    HomeViewTest() {
        ws.open_unit(12);
        SET_PLOT_FRAME(display->PLOT_FRAME, AMPLITUDE);
        for (int i = 1; i <= 4000; ++i) beats->TIME_AXIS(i) = static_cast<float>(i);
        for (int i = 1100; i <= 1200; ++i) beats->LEAD_SIGNALS[0](i) = 2 * AMPLITUDE;   // below the band
        for (int i = 2000; i <= 2100; ++i) beats->LEAD_SIGNALS[1](i) = -2 * AMPLITUDE;  // above it
        for (int i = 3500; i <= 3600; ++i) beats->LEAD_SIGNALS[2](i) = AMPLITUDE;
    }
    platform::Rgb at(int x, int y) { return colour_at(ws, 12, x, y); }
};

TEST_F(HomeViewTest, ClearsAndDrawsTheLeadsInOneBand) {
    ws.SETCOLORRGB(0xFFFFFF);
    ws.MOVETO(0, 400);
    ws.LINETO(900, 400);
    HOME_VIEW(ws, *beats, *display);

    EXPECT_EQ(at(450, 400), BLACK);  // cleared
    EXPECT_EQ(at(75, 150), WAVE_COLOUR);   // sample 500: zero on the middle row
    EXPECT_EQ(at(75, 149), BLACK);
    EXPECT_EQ(at(75, 151), BLACK);
    EXPECT_EQ(at(172, 299), WAVE_COLOUR);  // lead 1 at +2 amplitudes: last row
    EXPECT_EQ(at(307, 0), WAVE_COLOUR);    // lead 2 at -2 amplitudes: first row
    EXPECT_EQ(at(532, 269), WAVE_COLOUR);  // lead 3 at +1 amplitude
    EXPECT_EQ(at(600, 150), WAVE_COLOUR);  // sample 4000
    EXPECT_EQ(at(601, 150), BLACK);
    EXPECT_EQ(count_colour(ws.unit_window(12)->surface, MARKER_COLOUR), 0);  // no candidates, no marker
}

TEST_F(HomeViewTest, MarksEveryCandidateLatestFirst) {
    const int16_t found[] = {1000, 3000, 1000, 7};
    for (int k = 1; k <= 4; ++k) beats->CANDIDATES(k) = found[k - 1];
    HOME_VIEW(ws, *beats, *display);

    const int16_t sorted[] = {3000, 1000, 1000, 7, 0};
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(beats->SORTED_CANDIDATES(k), sorted[k - 1]) << k;
    EXPECT_EQ(beats->CANDIDATES(2), 3000);  // left as found

    for (int column : {450, 150, 1}) {
        EXPECT_EQ(at(column, 29), BLACK) << column;
        EXPECT_EQ(at(column, 30), MARKER_COLOUR) << column;
        EXPECT_EQ(at(column, 150), MARKER_COLOUR) << column;  // drawn over the leads
        EXPECT_EQ(at(column, 269), MARKER_COLOUR) << column;
        EXPECT_EQ(at(column, 270), BLACK) << column;
    }
    EXPECT_EQ(count_colour(ws.unit_window(12)->surface, MARKER_COLOUR), 3 * 240);
    EXPECT_EQ(display->PLOT_FRAME.MARKER_X(1), display->PLOT_FRAME.MARKER_X(2));
    EXPECT_EQ(pixel_x(display->PLOT_FRAME.MARKER_X(1)), 1);  // the last marker drawn is the earliest
}

}  // namespace
}  // namespace atmap::display
