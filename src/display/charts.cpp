// Beat charts and their images. The page state (page number, unit, next
// tile position) carries on from one computation to the next.
#include "display/charts.hpp"

#include <cassert>
#include <string>

#include "common/answers.hpp"
#include "common/error.hpp"
#include "common/records.hpp"
#include "common/sjis.hpp"
#include "display/plot.hpp"

namespace atmap::display {
namespace {

inline constexpr int16_t FIRST_PAGE_UNIT = FIRST_CHART_UNIT;
inline constexpr int16_t COLUMN_END_Y = 500;  // a tile baseline at or below this starts a new column
inline constexpr int16_t PAGE_END_X = 800;    // a column at or right of this starts a new page
inline constexpr int16_t TITLE_X = 10;
inline constexpr int16_t TITLE_Y = 10;
inline constexpr int IMAGE_RIGHT = 1000;  // the saved rectangle (1,1)-(1000,750)
inline constexpr int IMAGE_BOTTOM = 750;
inline constexpr int TILE_SAMPLES = 100;
inline constexpr int TILE_BEFORE = 50;  // samples before the beat

// A new white page on the unit with the recording's name as its title;
// the next tile goes to the first place of the page.
void open_page(platform::WindowSystem& ws, const ChartFiles& files, DisplayState& d) {
    CHART_FEED(ws, d.CHART_UNIT);
    PABS(ws, TITLE_X, TITLE_Y);
    ws.INITIALIZEFONTS();
    ws.SETFONT("t'Times New Roman'h24w10");
    ws.SETCOLOR(LABEL_PALETTE_INDEX);
    ws.OUTGTEXT(files.title);
    d.OFF_X = FIRST_TILE_X;
    d.OFF_Y = FIRST_TILE_Y;
}

// The host path of image p, empty when p has none.
std::filesystem::path image_path(const ChartFiles& files, int32_t page) {
    if (page < 1 || page > IMAGE_COUNT) return {};
    return files.images[static_cast<size_t>(page - 1)];
}

// How a report names image p (Shift-JIS).
std::string image_name(const ChartFiles& files, int32_t page) {
    const std::string& name = files.names[static_cast<size_t>(page - 1)];
    return name.empty() ? to_sjis(image_path(files, page).string()) : name;
}

// Saves the current page as its image; a page without an image name is not
// saved. A page that cannot be saved is reported and the run goes on.
void save_page(platform::Platform& pf, const ChartFiles& files, const DisplayState& d) {
    const std::filesystem::path path = image_path(files, d.PAGE_NUMBER);
    if (path.empty()) return;
    try {
        pf.windows.save_unit_image(d.CHART_UNIT, path.string(), image_name(files, d.PAGE_NUMBER), 1, 1, IMAGE_RIGHT,
                                   IMAGE_BOTTOM);
    } catch (const IoError& e) {
        pf.windows.report_output_failure(e.what());
    }
}

void CHART_PAGE_TURN(platform::Platform& pf, const ChartFiles& files, DisplayState& d) {
    save_page(pf, files, d);
    const int16_t finished = d.CHART_UNIT;
    d.PAGE_NUMBER += 1;
    d.CHART_UNIT = static_cast<int16_t>(d.CHART_UNIT + 1);
    open_page(pf.windows, files, d);
    // Nothing is drawn on a finished page again: its surface is freed, and a
    // front end that shows it keeps its own picture.
    pf.windows.retire_unit(finished);
}

}  // namespace

ChartFiles chart_files(const FileNames& names, const platform::DriveMap& drives) {
    ChartFiles files;
    files.title.assign(names.DATA_NAME.c, DATA_NAME_LENGTH);
    for (int p = 1; p <= IMAGE_COUNT; ++p) {
        const std::string_view name = trimmed(names.IMAGE_NAMES[p - 1]);
        if (name.empty()) continue;
        try {
            files.images[static_cast<size_t>(p - 1)] = drives.resolve(name);
            files.names[static_cast<size_t>(p - 1)] = std::string(name);
        } catch (const IoError&) {
            // a name that cannot be resolved simply is not saved
        }
    }
    return files;
}

void CHART_START(platform::Platform& pf, const ChartFiles& files, DisplayState& display) {
    display.PAGE_NUMBER = 1;
    display.CHART_UNIT = FIRST_PAGE_UNIT;
    open_page(pf.windows, files, display);
}

void CHART_BEAT(platform::Platform& pf, const ChartFiles& files, const RecordingState& rec, int32_t channel,
                DisplayState& d, int32_t t) {
    platform::WindowSystem& ws = pf.windows;
    const auto time = static_cast<int16_t>(t);

    // Writing to the page makes it the target of the drawing and the save below.
    platform::Window* page = ws.unit_window(d.CHART_UNIT);
    assert(page != nullptr);
    WRITE_RECORD(*page, std::initializer_list<Item>{});

    if (d.OFF_Y >= COLUMN_END_Y) {
        d.OFF_X = static_cast<int16_t>(d.OFF_X + TILE_PITCH_X);
        d.OFF_Y = FIRST_TILE_Y;
        if (d.OFF_X >= PAGE_END_X) CHART_PAGE_TURN(pf, files, d);
    }

    LEADWR(ws, d.OFF_X, d.OFF_Y, time, 0);

    for (int i = 1; i <= TILE_SAMPLES; ++i) {
        const int32_t row = t + i - (TILE_BEFORE + 1);
        int16_t v = (row >= 1 && row <= RECORDED_ROWS) ? rec.SAMPLES(channel, row) : int16_t{0};
        if (v >= CHART_CLIP) v = CHART_CLIP;
        if (v <= -CHART_CLIP) v = static_cast<int16_t>(-CHART_CLIP);
        d.CHART_WAVE(i) = v;
    }
    WAVEWRITE(ws, d.OFF_X, d.OFF_Y, d.CHART_WAVE.data(), 1);

    d.OFF_Y = static_cast<int16_t>(d.OFF_Y + TILE_PITCH_Y);
}

void CHART_FINISH(platform::Platform& pf, const ChartFiles& files, const DisplayState& display) {
    // The page of CHART_UNIT, even when the command window is the target.
    save_page(pf, files, display);
    // Pages beyond the last one saved come from an earlier run of the name:
    // left there, they would mix two runs in one folder.
    for (int32_t p = display.PAGE_NUMBER + 1; p <= IMAGE_COUNT; ++p) {
        const std::filesystem::path path = image_path(files, p);
        if (path.empty()) continue;
        try {
            platform::remove_file(path, image_name(files, p));
        } catch (const IoError& e) {
            pf.windows.report_output_failure(e.what());
        }
    }
}

}  // namespace atmap::display
