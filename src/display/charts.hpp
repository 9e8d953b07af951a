// Beat charts: every beat entered into the beat table is drawn as a tile
// (time label and 100 ms of display lead 1) on white chart pages of 8
// columns of 4 tiles under a title, and the pages are saved as bitmaps.
// Pages 1..5 have image names; later pages are opened and drawn but never
// saved. A failed save is not reported.
#pragma once

#include <cstdint>

#include "common/state.hpp"
#include "platform/platform.hpp"

namespace atmap::display {

inline constexpr int16_t FIRST_TILE_X = 50;   // pixels
inline constexpr int16_t FIRST_TILE_Y = 80;   // pixels
inline constexpr int16_t TILE_PITCH_X = 105;  // pixels
inline constexpr int16_t TILE_PITCH_Y = 110;  // pixels
inline constexpr int16_t CHART_CLIP = 1800;   // sample value limit of a tile

// Opens the first page (unit 14) with its title; the tile position starts at (50, 80).
void CHART_START(platform::Platform& pf, const FileNames& names, DisplayState& display);

// Draws the tile of the beat at time t (channel: display lead 1), turning
// the page first when it is full. The caller logs the tile position
// (off_x, off_y) beforehand if it wants it.
void CHART_BEAT(platform::Platform& pf, const FileNames& names, const RecordingState& rec, int32_t channel,
                DisplayState& display, int32_t t);

// Saves the current page (unit CHART_UNIT) as its image, whichever window is the target.
void CHART_FINISH(platform::Platform& pf, const FileNames& names, const DisplayState& display);

}  // namespace atmap::display
