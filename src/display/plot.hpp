// The plotting frame and the small drawing primitives every picture is made
// of: pen moves and lines in pixels, the chart time label, new chart windows,
// and the polylines that turn normalised frame coordinates (the unit square
// covers columns 0..1000 and rows 0..300) into pixels. Everything draws into
// the window that currently receives graphics output.
#pragma once

#include <cstdint>
#include <string>

#include "common/state.hpp"
#include "platform/window.hpp"

namespace atmap::display {

inline constexpr platform::Rgb WAVE_COLOUR = 0xF00000;    // frame waveforms (blue 240)
inline constexpr platform::Rgb MARKER_COLOUR = 0xFFFF00;  // marker lines (cyan)
inline constexpr platform::Rgb CHART_COLOUR = 0xD00000;   // chart waveforms (blue 208)
inline constexpr int LABEL_PALETTE_INDEX = 5;             // time labels and page titles
inline constexpr int HOME_VIEW_SAMPLES = 4000;            // samples (ms) across the home view

// Fixes the frame once after the first analysis: edges, middle, marker rows,
// scales (X for the 4000-sample home view, Y from the display amplitude) and
// the point counts.
void SET_PLOT_FRAME(PlotFrame& f, float display_amplitude);

// Normalised coordinate to pixel: trunc(1000 x), trunc(300 y) of the
// single-precision value, formed in double.
int16_t pixel_x(float x);
int16_t pixel_y(float y);

// The frame position of sample t: FRAME_LEFT + step * t, rounded once.
float frame_x(const PlotFrame& f, double step, float t);
// The frame position of value v: FRAME_MIDDLE + Y_SCALE * v, rounded once and
// kept inside the frame (rows 0..299).
float frame_y(const PlotFrame& f, float v);

void PABS(platform::WindowSystem& ws, int16_t x, int16_t y);   // move the pen
void PABSD(platform::WindowSystem& ws, int16_t x, int16_t y);  // line to (x, y)

// The 7-character label of LEADWR: T + 4000 K as a 16-bit number, six
// columns right-justified, then one blank.
std::string leadwr_text(int16_t t, int16_t k);
// Writes that label with its top-left corner at (x - 30, y - 50).
void LEADWR(platform::WindowSystem& ws, int16_t x, int16_t y, int16_t t, int16_t k);

// Opens a new white chart window on the unit; it becomes the target.
void CHART_FEED(platform::WindowSystem& ws, int16_t unit);

// Polylines through n frame points (x, y point to element 1): waveforms
// and marker lines. The first segment has length zero and sets point 1.
void GPL(platform::WindowSystem& ws, int16_t n, const float* x, const float* y);
void GPL2(platform::WindowSystem& ws, int16_t n, const float* x, const float* y);

// A 100-sample chart waveform from the baseline point (x0, y0), d pixels per
// sample, 32 units of value per pixel, larger values higher.
void WAVEWRITE(platform::WindowSystem& ws, int16_t x0, int16_t y0, const int16_t* w, int16_t d);

}  // namespace atmap::display
