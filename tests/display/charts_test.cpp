// Beat charts: tile layout and page turns, the chart log records, clipping
// of the tile waveform, and which pages are saved as images.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/answers.hpp"
#include "control/recognise.hpp"
#include "display/charts.hpp"
#include "support/memory_sink.hpp"
#include "support/scratch.hpp"
#include "display/plot.hpp"
#include "display_fixture.hpp"

namespace atmap::display {
namespace {

namespace fs = std::filesystem;
using testing::colour_at;
using testing::RecordLog;
using testing::ScriptedOperator;

constexpr platform::Rgb WHITE = 0xFFFFFF;
constexpr long BMP_SIZE = 54 + 3000L * 750;  // 24-bit rows of 1000 pixels need no padding

// A print-mode run with its chart pages in a fresh folder mapped as d:.
struct ChartSession {
    ScriptedOperator op;
    platform::Platform pf{op};
    RecordLog records;
    test::MemorySink log;
    std::unique_ptr<ProgramState> st = make_state();
    test::ScratchDir folder;
    ChartFiles charts;

    ChartSession() {
        pf.drives.map('d', folder.path);
        pf.windows.add_observer(&records);
        st->CONDITIONS.PRINT_FLAG = 1;
        st->CONDITIONS.DISPLAY_LEADS(1) = 21;
        set_text(st->names.DATA_NAME, "abc");
        for (int p = 1; p <= 5; ++p) set_text(st->names.IMAGE_NAMES[p - 1], "d:\\abcat" + std::to_string(p) + ".bmp");
        charts = chart_files(st->names, pf.drives);
        CHART_START(pf, charts, st->display);
    }

    static int32_t beat_time(int n) { return 100 + 150 * n; }
    void beats(int from, int to) {
        for (int n = from; n <= to; ++n) {
            st->activation.BEAT_COUNT = n;
            CHART_BEAT(pf, charts, st->recording, st->CONDITIONS.DISPLAY_LEADS(1), st->display, beat_time(n));
        }
    }
    fs::path image(int p) const { return folder / ("abcat" + std::to_string(p) + ".bmp"); }
    // A page as a front end shows it: the live window, or the last picture of a freed one.
    platform::Surface page(int unit) {
        if (platform::Window* w = pf.windows.unit_window(unit)) return w->snapshot();
        return records.retired.at(unit);
    }
    int files() const { return static_cast<int>(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator())); }
};

// The colour of page pixel (x, y) in a saved image of the rectangle (1,1)-(1000,750).
platform::Rgb image_colour(const fs::path& file, int x, int y) {
    const std::vector<unsigned char> b = test::read_bytes(file);
    const size_t at = 54 + static_cast<size_t>(750 - y) * 3000 + static_cast<size_t>(x - 1) * 3;
    if (b.size() != static_cast<size_t>(BMP_SIZE) || at + 2 >= b.size()) return 0xFFFFFFFF;
    return b[at + 2] | (b[at + 1] << 8) | (static_cast<platform::Rgb>(b[at]) << 16);
}

// A tile of flat (zero) samples draws its baseline from off_x to off_x + 100.
bool tile_at(ChartSession& s, int unit, int x, int y) {
    const platform::Surface page = s.page(unit);
    return platform::rgb_of(page.at(x + 50, y)) == CHART_COLOUR && platform::rgb_of(page.at(x + 50, y - 1)) == WHITE;
}

TEST(Charts, StartOpensTheFirstPage) {
    ChartSession s;
    EXPECT_EQ(s.st->display.PAGE_NUMBER, 1);
    EXPECT_EQ(s.st->display.CHART_UNIT, 14);
    EXPECT_EQ(s.st->display.OFF_X, 50);
    EXPECT_EQ(s.st->display.OFF_Y, 80);
    EXPECT_EQ(s.pf.windows.target(), s.pf.windows.unit_window(14));
    EXPECT_EQ(colour_at(s.pf.windows, 14, 500, 400), WHITE);
}

// The title (the recording's name) is drawn in palette colour 5, magenta,
// and the page holds no other colour than white around it.
TEST(Charts, TitleInTheLabelColour) {
    ChartSession s;
    const platform::Surface& page = s.pf.windows.unit_window(14)->surface;
    constexpr platform::Rgb MAGENTA = 0x800080;
    int title = 0, other = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const platform::Rgb c = platform::rgb_of(page.at(x, y));
            title += c == MAGENTA;
            other += c != MAGENTA && c != WHITE;
        }
    EXPECT_GT(title, 20);
    EXPECT_EQ(other, 0);
}

// The tile is the 100 samples from 50 ms before the beat: a spike at the
// beat time is element 51, drawn one pixel right of the tile's 50th.
TEST(Charts, TileStartsFiftyMillisecondsBeforeTheBeat) {
    ChartSession s;
    const int32_t t = 1000;
    for (int row = t - 60; row <= t + 60; ++row) s.st->recording.SAMPLES(21, row) = static_cast<int16_t>(row - t);
    s.st->recording.SAMPLES(21, t) = 1600;  // 50 pixels up
    CHART_BEAT(s.pf, s.charts, s.st->recording, 21, s.st->display, t);
    EXPECT_EQ(s.st->display.CHART_WAVE(1), -50);
    EXPECT_EQ(s.st->display.CHART_WAVE(50), -1);
    EXPECT_EQ(s.st->display.CHART_WAVE(51), 1600);
    EXPECT_EQ(s.st->display.CHART_WAVE(100), 49);
    EXPECT_EQ(colour_at(s.pf.windows, 14, 50 + 51, 80 - 50), CHART_COLOUR);
    EXPECT_EQ(colour_at(s.pf.windows, 14, 50 + 50, 80 - 50), WHITE);
    EXPECT_EQ(colour_at(s.pf.windows, 14, 50 + 52, 80 - 50), WHITE);
}

TEST(Charts, EightColumnsOfFourThenThePageTurns) {
    ChartSession s;
    s.beats(1, 33);
    struct Tile {
        int n, unit, x, y;
    };
    const Tile tiles[] = {{1, 14, 50, 80}, {4, 14, 50, 410}, {5, 14, 155, 80}, {32, 14, 785, 410}, {33, 15, 50, 80}};
    for (const auto& t : tiles) EXPECT_TRUE(tile_at(s, t.unit, t.x, t.y)) << "tile " << t.n;
    EXPECT_FALSE(tile_at(s, 15, 50, 190));
    EXPECT_EQ(s.st->display.PAGE_NUMBER, 2);
    EXPECT_EQ(s.st->display.CHART_UNIT, 15);
    EXPECT_EQ(s.st->display.OFF_X, 50);
    EXPECT_EQ(s.st->display.OFF_Y, 190);

    // Each beat writes one blank record to its page, the 33rd still to the full one.
    EXPECT_EQ(s.records.of(14), std::vector<std::string>(33, " "));
    EXPECT_TRUE(s.records.of(15).empty());

    // The turn saved the full page; the new page is saved by the finish.
    EXPECT_EQ(fs::file_size(s.image(1)), static_cast<uintmax_t>(BMP_SIZE));
    EXPECT_EQ(image_colour(s.image(1), 785 + 50, 410), CHART_COLOUR);
    EXPECT_FALSE(fs::exists(s.image(2)));
    CHART_FINISH(s.pf, s.charts, s.st->display);
    EXPECT_EQ(image_colour(s.image(2), 50 + 50, 80), CHART_COLOUR);
    EXPECT_EQ(image_colour(s.image(2), 50 + 50, 190), WHITE);
}

// The print mode's per-beat step logs; the chart drawing itself does not.
TEST(Charts, PrintModeLogsEachBeatAndItsPositionBeforeTheLayout) {
    ChartSession drawn;
    drawn.beats(1, 2);
    EXPECT_TRUE(drawn.log.lines.empty());
    ChartSession s;
    for (int n = 1; n <= 5; ++n) {
        s.st->activation.BEAT_COUNT = n;
        control::PRINT_BEAT(s.pf, *s.st, s.charts, s.log, ChartSession::beat_time(n));
    }
    ASSERT_EQ(s.log.lines.size(), 10u);
    EXPECT_EQ(s.log.lines[0], " print on time    250           1");
    EXPECT_EQ(s.log.lines[1], " off_x     50 off_y     80");
    EXPECT_EQ(s.log.lines[7], " off_x     50 off_y    410");
    EXPECT_EQ(s.log.lines[8], " print on time    850           5");
    EXPECT_EQ(s.log.lines[9], " off_x     50 off_y    520");
    EXPECT_TRUE(tile_at(s, 14, 155, 80));
}

TEST(Charts, TileSamplesAreClippedAt1800) {
    struct Case {
        int16_t value;
        int row;  // of the waveform on the page, baseline 80
    };
    for (const Case c : {Case{2500, 24}, Case{-2500, 136}, Case{1800, 24}, Case{1799, 24}}) {
        ChartSession s;
        const int32_t t = 1000;
        for (int row = t - 50; row <= t + 49; ++row) s.st->recording.SAMPLES(21, row) = c.value;
        s.st->activation.BEAT_COUNT = 1;
        CHART_BEAT(s.pf, s.charts, s.st->recording, 21, s.st->display, t);
        EXPECT_EQ(s.st->display.CHART_WAVE(1), c.value > 0 ? std::min<int16_t>(c.value, 1800) : -1800) << c.value;
        EXPECT_EQ(colour_at(s.pf.windows, 14, 100, c.row), CHART_COLOUR) << c.value;
        EXPECT_EQ(colour_at(s.pf.windows, 14, 100, c.row + (c.row < 80 ? -1 : 1)), WHITE) << c.value;
    }
}

TEST(Charts, FinishSavesThePageWhileTheCommandWindowIsTheTarget) {
    ChartSession s;
    platform::Window& command = s.pf.windows.open_unit(COMMAND_UNIT);
    CHART_FINISH(s.pf, s.charts, s.st->display);
    EXPECT_EQ(fs::file_size(s.image(1)), static_cast<uintmax_t>(BMP_SIZE));
    EXPECT_EQ(s.pf.windows.target(), &command);
    EXPECT_TRUE(s.records.records.empty());
}

TEST(Charts, PagesBeyondTheFifthAreDrawnButNotSaved) {
    ChartSession s;
    s.beats(1, 161);
    CHART_FINISH(s.pf, s.charts, s.st->display);
    EXPECT_EQ(s.st->display.PAGE_NUMBER, 6);
    EXPECT_EQ(s.st->display.CHART_UNIT, 19);
    EXPECT_TRUE(tile_at(s, 19, 50, 80));
    for (int p = 1; p <= 5; ++p) EXPECT_EQ(image_colour(s.image(p), 785 + 50, 410), CHART_COLOUR) << p;
    EXPECT_EQ(s.files(), 5);
}

TEST(Charts, UnbuiltImageNamesSaveNothing) {
    ChartSession s;
    for (auto& name : s.st->names.IMAGE_NAMES) name = {};
    s.charts = chart_files(s.st->names, s.pf.drives);
    s.beats(1, 33);
    CHART_FINISH(s.pf, s.charts, s.st->display);
    EXPECT_TRUE(tile_at(s, 15, 50, 80));
    EXPECT_EQ(s.files(), 0);
}

TEST(Charts, FinishedPagesAreFreedTheirLastPicturesKeptByTheObservers) {
    ChartSession s;
    s.beats(1, 161);
    EXPECT_EQ(s.pf.windows.units(), std::vector<int>{19});  // only the page being drawn
    for (int unit = 14; unit <= 18; ++unit) EXPECT_TRUE(tile_at(s, unit, 785, 410)) << unit;
    EXPECT_EQ(s.records.retired.size(), 5u);
}

TEST(Charts, APageThatCannotBeSavedIsReportedAndTheRunGoesOn) {
    ChartSession s;
    fs::create_directory(s.image(1));
    s.beats(1, 33);
    CHART_FINISH(s.pf, s.charts, s.st->display);
    EXPECT_EQ(s.records.output_failures, std::vector<std::string>{"cannot write d:\\abcat1.bmp: Is a directory"});
    EXPECT_TRUE(fs::is_directory(s.image(1)));
    EXPECT_EQ(fs::file_size(s.image(2)), static_cast<uintmax_t>(BMP_SIZE));
    EXPECT_EQ(s.files(), 2);  // no temporary file left
}

// Pages of an earlier run beyond this run's last page are removed: regular
// files and links at exactly the page names, nothing else.
TEST(Charts, FinishRemovesTheNamesOlderPagesOnly) {
    ChartSession s;
    test::ScratchDir outside;
    const fs::path target = outside / "kept.bmp";
    std::ofstream(target) << "elsewhere";
    for (int p : {2, 3}) std::ofstream(s.image(p)) << "old page";
    fs::create_symlink(target, s.image(4));
    fs::create_directory(s.image(5));
    const std::vector<std::string> others = {"abcat6.bmp", "abcat3.bmp.old", "ABCAT3.BMP", "xabcat3.bmp"};
    for (const auto& n : others) std::ofstream(s.folder / n) << "other";

    s.beats(1, 33);  // pages 1 and 2
    CHART_FINISH(s.pf, s.charts, s.st->display);
    EXPECT_TRUE(s.records.output_failures.empty());
    for (int p : {1, 2}) EXPECT_EQ(fs::file_size(s.image(p)), static_cast<uintmax_t>(BMP_SIZE)) << p;
    for (int p : {3, 4}) EXPECT_FALSE(fs::exists(fs::symlink_status(s.image(p)))) << p;
    EXPECT_TRUE(fs::is_directory(s.image(5)));
    EXPECT_EQ(test::read_file(target), "elsewhere");
    for (const auto& n : others) EXPECT_TRUE(fs::exists(s.folder / n)) << n;
}

}  // namespace
}  // namespace atmap::display
