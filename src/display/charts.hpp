// Beat charts: every beat entered into the beat table is drawn as a tile
// (time label and 100 ms of display lead 1) on white chart pages of 8
// columns of 4 tiles under a title, and the pages are saved as bitmaps.
// Pages 1..5 have image names; later pages are opened and drawn but never
// saved. A page that cannot be saved is reported to the window observers and
// the run goes on; a finished page's window is freed once the next is open.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/state.hpp"
#include "platform/platform.hpp"

namespace atmap::display {

inline constexpr int16_t FIRST_TILE_X = 50;   // pixels
inline constexpr int16_t FIRST_TILE_Y = 80;   // pixels
inline constexpr int16_t TILE_PITCH_X = 105;  // pixels
inline constexpr int16_t TILE_PITCH_Y = 110;  // pixels
inline constexpr int16_t CHART_CLIP = 1800;   // sample value limit of a tile

// Where a run's chart pages go: the title written on every page (Shift-JIS)
// and the host path of each page's image (empty: that page is not saved).
struct ChartFiles {
    std::string title;
    std::array<std::filesystem::path, IMAGE_COUNT> images;  // images[p - 1] is page p
    // How a report names each image (Shift-JIS); empty: by its host path.
    std::array<std::string, IMAGE_COUNT> names = {};
};

// The interactive run's: the typed name (all six columns) as the title and
// IMAGE_NAMES resolved through the drives, named as the program names them;
// a name that cannot be resolved is not saved.
ChartFiles chart_files(const FileNames& names, const platform::DriveMap& drives);

// Opens the first page (unit 14) with its title; the tile position starts at (50, 80).
void CHART_START(platform::Platform& pf, const ChartFiles& files, DisplayState& display);

// Draws the tile of the beat at time t (channel: display lead 1), turning
// the page first when it is full. The caller logs the tile position
// (off_x, off_y) beforehand if it wants it.
void CHART_BEAT(platform::Platform& pf, const ChartFiles& files, const RecordingState& rec, int32_t channel,
                DisplayState& display, int32_t t);

// Saves the current page (unit CHART_UNIT) as its image, whichever window is
// the target, then removes the images of higher page numbers (up to 5) left
// by an earlier run: regular files or links at exactly those paths.
void CHART_FINISH(platform::Platform& pf, const ChartFiles& files, const DisplayState& display);

}  // namespace atmap::display
