// The plotting frame and drawing primitives. Reals become pixels by
// truncation toward zero of the value formed in double from the
// single-precision operands; 16-bit coordinates wrap as 16-bit integers do.
#include "display/plot.hpp"

#include <cmath>

#include "common/records.hpp"

namespace atmap::display {
namespace {

// trunc(v) as a 16-bit integer: the low 16 bits of the 32-bit truncation
// (out-of-range and not-a-number give the 32-bit indefinite value).
int16_t truncate16(double v) {
    // Out-of-range or NaN values fail both comparisons and become INT32_MIN, whose low 16 bits are
    // 0. For example, 70000.7 truncates to 70000 and keeps 70000 - 65536 = 4464.
    const double t = std::trunc(v);
    const int32_t i = (t > -2147483649.0 && t < 2147483648.0) ? static_cast<int32_t>(t) : INT32_MIN;
    return static_cast<int16_t>(i);
}

// The pen moves to point 0 and the loop starts at 0 again, so the first segment has length zero.
// Point 0 is read even when n is 0 or less; nothing is drawn then.
void polyline(platform::WindowSystem& ws, platform::Rgb colour, int16_t n, const float* x, const float* y) {
    ws.SETCOLORRGB(colour);
    PABS(ws, pixel_x(x[0]), pixel_y(y[0]));
    for (int i = 0; i < n; ++i) PABSD(ws, pixel_x(x[i]), pixel_y(y[i]));
}

}  // namespace

void SET_PLOT_FRAME(PlotFrame& f, float display_amplitude) {
    f.FRAME_LEFT = 0.0f;
    f.FRAME_RIGHT = 0.6f;
    f.FRAME_TOP = 0.1f;
    f.FRAME_BOTTOM = 0.9f;
    // With top 0.1 and bottom 0.9 the middle is 0.5.
    f.FRAME_MIDDLE = static_cast<float>((double(f.FRAME_TOP) + double(f.FRAME_BOTTOM)) / 2.0);
    f.MARKER_Y(1) = f.FRAME_TOP;
    f.MARKER_Y(2) = f.FRAME_BOTTOM;
    // 0.6 / 4000 = 0.00015 per sample, so sample 4000 lands at 0.6, pixel 600.
    f.X_SCALE = static_cast<float>((double(f.FRAME_RIGHT) - double(f.FRAME_LEFT)) / HOME_VIEW_SAMPLES);
    // An amplitude of 1000 gives 0.8 / 2000 = 0.0004, so a value of +1000 reaches 0.5 + 0.4 = 0.9,
    // the bottom edge.
    f.Y_SCALE = static_cast<float>((double(f.FRAME_BOTTOM) - double(f.FRAME_TOP)) / (2.0 * double(display_amplitude)));
    f.MARKER_COUNT = 2;
    f.SEGMENT_POINTS = 1000;
}

int16_t pixel_x(float x) { return truncate16(1000.0 * double(x)); }
// The float 0.9 is slightly below 0.9, so 300 times it is 269.99999…, which truncates to row 269,
// not 270.
int16_t pixel_y(float y) { return truncate16(300.0 * double(y)); }

float frame_x(const PlotFrame& f, double step, float t) {
    return static_cast<float>(double(f.FRAME_LEFT) + step * double(t));
}

float frame_y(const PlotFrame& f, float v) {
    const float y = static_cast<float>(double(f.FRAME_MIDDLE) + double(f.Y_SCALE) * double(v));
    // Clamped so the pixel stays in rows 0..299. For example, 0.999 gives trunc(299.7) = 299, and
    // 0.001 gives row 0.
    if (y <= 0.0f) return 0.001f;
    if (y >= 1.0f) return 0.999f;
    return y;
}

void PABS(platform::WindowSystem& ws, int16_t x, int16_t y) { ws.MOVETO(x, y); }
void PABSD(platform::WindowSystem& ws, int16_t x, int16_t y) { ws.LINETO(x, y); }

std::string leadwr_text(int16_t t, int16_t k) {
    // The sum wraps as a 16-bit value: t = 30000 with k = 1 gives 34000, which is written as
    // -31536.
    const auto value = static_cast<int16_t>(t + 4000 * k);
    return format_int(value, 6) + " ";
}

void LEADWR(platform::WindowSystem& ws, int16_t x, int16_t y, int16_t t, int16_t k) {
    ws.MOVETO(static_cast<int16_t>(x - 30), static_cast<int16_t>(y - 50));
    const std::string text = leadwr_text(t, k);
    ws.INITIALIZEFONTS();
    ws.SETFONT("t'Times New Roman'h12w5");
    ws.SETCOLOR(LABEL_PALETTE_INDEX);
    ws.OUTGTEXT(text);
}

void CHART_FEED(platform::WindowSystem& ws, int16_t unit) {
    ws.open_unit(unit);
    // Setting the background first makes the clear that follows fill the new window with white.
    ws.SETBKCOLORRGB(0xFFFFFF);
    ws.CLEARSCREEN();
}

void GPL(platform::WindowSystem& ws, int16_t n, const float* x, const float* y) {
    polyline(ws, WAVE_COLOUR, n, x, y);
}

void GPL2(platform::WindowSystem& ws, int16_t n, const float* x, const float* y) {
    polyline(ws, MARKER_COLOUR, n, x, y);
}

void WAVEWRITE(platform::WindowSystem& ws, int16_t x0, int16_t y0, const int16_t* w, int16_t d) {
    ws.SETCOLORRGB(CHART_COLOUR);
    PABS(ws, x0, y0);
    for (int j = 1; j <= 100; ++j) {
        // Negated because pixel rows grow downward. A value of 50 gives -50 / 32 = -1.5625, which
        // truncates to 1 row above the baseline.
        const auto negated = static_cast<int16_t>(-w[j - 1]);
        const auto x = static_cast<int16_t>(x0 + d * j);
        const auto y = static_cast<int16_t>(y0 + truncate16(double(negated) / 32.0));
        PABSD(ws, x, y);
    }
}

}  // namespace atmap::display
