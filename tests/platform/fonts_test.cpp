// Fonts: SETFONT's option strings, OUTGTEXT placement and advance with the
// requested height and width, window text in cells, determinism, and a run
// without any font.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/sjis.hpp"
#include "platform/fonts.hpp"
#include "platform/scripted_operator.hpp"

namespace atmap::platform {
namespace {

using testing::ScriptedOperator;

TEST(FontOptions, ParsesTypefaceHeightAndWidth) {
    struct Case {
        const char* options;
        bool ok;
        const char* typeface;
        int height;
        int width;
    };
    const Case cases[] = {
        {"t'Times New Roman'h12w5", true, "Times New Roman", 12, 5},
        {"t'Times New Roman'h24w10", true, "Times New Roman", 24, 10},
        {"T'Arial'W7H30b", true, "Arial", 30, 7},
        {"h16", true, "", 16, 0},
        {"t'Courier'h12w5n3", true, "Courier", 12, 5},
        {"t'Times New Roman h12", false, "", 0, 0},
        {"hx", false, "", 0, 0},
        {"t'A'h12q", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        auto r = parse_font_options(c.options);
        ASSERT_EQ(r.has_value(), c.ok) << c.options;
        if (!r) continue;
        EXPECT_EQ(r->typeface, c.typeface) << c.options;
        EXPECT_EQ(r->height, c.height) << c.options;
        EXPECT_EQ(r->width, c.width) << c.options;
    }
}

struct Ink {
    int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Ink ink(const Surface& s, uint32_t ground) {
    Ink k;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (s.at(x, y) != ground) {
                ++k.count;
                k.x0 = std::min(k.x0, x), k.y0 = std::min(k.y0, y);
                k.x1 = std::max(k.x1, x), k.y1 = std::max(k.y1, y);
            }
    return k;
}

// A white page with one text drawn at (20, 30); returns the advance.
int label(WindowSystem& ws, const char* options, std::string_view text) {
    ws.open_unit(14);
    ws.SETBKCOLORRGB(0xFFFFFF);
    ws.CLEARSCREEN();
    ws.INITIALIZEFONTS();
    EXPECT_GE(ws.SETFONT(options), 0) << options;
    ws.SETCOLOR(5);
    ws.MOVETO(20, 30);
    ws.OUTGTEXT(text);
    EXPECT_EQ(ws.target()->pos_y, 30);
    return ws.target()->pos_x - 20;
}

TEST(Outgtext, InkLiesInTheTextBoxAndThePositionMovesByTheAdvance) {
    ScriptedOperator op;
    WindowSystem ws(op);
    const int advance = label(ws, "t'Times New Roman'h12w5", "  1234 ");
    // Width 5 is the average character width (weighted lowercase letters),
    // so a digit of half an em is about 6.2 pixels and a blank 3.1.
    EXPECT_GE(advance, 31);
    EXPECT_LE(advance, 37);
    const Surface s = ws.target()->snapshot();
    const Ink k = ink(s, pixel_of(0xFFFFFF));
    ASSERT_GT(k.count, 20);
    EXPECT_GE(k.x0, 20 + 5);  // two blanks first
    EXPECT_LE(k.x0, 20 + 9);
    EXPECT_LT(k.x1, 20 + advance);
    EXPECT_GE(k.y0, 30);
    EXPECT_LT(k.y1, 30 + 12);
    EXPECT_GE(k.y1 - k.y0 + 1, 6);  // digits fill most of the cell above the baseline
    // Ink is the current colour itself: chart images hold no blended shades.
    for (int y = k.y0; y <= k.y1; ++y)
        for (int x = k.x0; x <= k.x1; ++x) {
            const Rgb c = rgb_of(s.at(x, y));
            if (c != 0xFFFFFF) {
                EXPECT_EQ(c, palette_colour(5)) << x << "," << y;
            }
        }
}

TEST(Outgtext, WidthAndHeightScaleSeparately) {
    ScriptedOperator op;
    WindowSystem ws(op);
    const int narrow = label(ws, "t'Times New Roman'h12w5", "0000000000");
    const Ink narrow_ink = ink(ws.target()->snapshot(), pixel_of(0xFFFFFF));
    const int wide = label(ws, "t'Times New Roman'h12w10", "0000000000");
    const Ink wide_ink = ink(ws.target()->snapshot(), pixel_of(0xFFFFFF));
    EXPECT_NEAR(wide, 2 * narrow, 12);
    EXPECT_EQ(wide_ink.y1 - wide_ink.y0, narrow_ink.y1 - narrow_ink.y0);  // same height
    const int tall = label(ws, "t'Times New Roman'h24w10", "0000000000");
    const Ink tall_ink = ink(ws.target()->snapshot(), pixel_of(0xFFFFFF));
    EXPECT_NEAR(tall, wide, 4);
    EXPECT_GE(tall_ink.y1 - tall_ink.y0, 2 * (wide_ink.y1 - wide_ink.y0) - 2);
    EXPECT_LT(tall_ink.y1, 30 + 24);
}

TEST(Outgtext, NothingWithoutAFont) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(14);
    ws.MOVETO(20, 30);
    ws.OUTGTEXT("1234");
    EXPECT_EQ(w.pos_x, 20);
    EXPECT_EQ(ink(w.snapshot(), pixel_of(0)).count, 0);
    EXPECT_LT(ws.SETFONT("t'Times New Roman"), 0);
    ws.OUTGTEXT("1234");
    EXPECT_EQ(ink(w.snapshot(), pixel_of(0)).count, 0);
}

TEST(WindowTextGlyphs, HalfWidthInOneCellFullWidthInTwo) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(12);
    w.put_record("A");
    Ink a = ink(w.snapshot(), pixel_of(0));
    ASSERT_GT(a.count, 10);
    EXPECT_GE(a.x0, 0);
    EXPECT_LT(a.x1, CELL_WIDTH);
    EXPECT_LT(a.y1, CELL_HEIGHT);
    ws.CLEARSCREEN();
    w.put_record(jp("表"));
    Ink wide = ink(w.snapshot(), pixel_of(0));
    EXPECT_GE(wide.x1, CELL_WIDTH + 2);  // reaches well into the second cell
    EXPECT_LT(wide.x1, 2 * CELL_WIDTH);
}

// The underscore lies under the font's cell: lifted into its own cell, it is seen.
TEST(WindowTextGlyphs, AnUnderscoreIsDrawnInsideItsCell) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(12);
    w.put_record("_");
    const Ink u = ink(w.snapshot(), pixel_of(0));
    ASSERT_GT(u.count, 2);
    EXPECT_LT(u.y1, CELL_HEIGHT);
    EXPECT_GT(u.y0, CELL_HEIGHT / 2);  // still at the bottom
}

// English texts show byte 0x5C as a backslash, falling to the right; Japanese ones keep the yen sign.
TEST(WindowTextGlyphs, ABackslashInEnglishIsNoYenSign) {
    ScriptedOperator op;
    WindowSystem ws(op);
    Window& w = ws.open_unit(12);
    w.put_record("\\");
    const Surface yen = w.snapshot();
    ws.CLEARSCREEN();
    ws.set_ascii_backslash(true);
    w.put_record("\\");
    const Surface backslash = w.snapshot();
    EXPECT_NE(yen.pixels, backslash.pixels);
    const Ink b = ink(backslash, pixel_of(0));
    ASSERT_GT(b.count, 5);
    EXPECT_LT(b.x1, CELL_WIDTH);
    int top_x = -1, bottom_x = -1;  // where the stroke starts and ends
    for (int x = 0; x < CELL_WIDTH; ++x) {
        if (backslash.at(x, b.y0) != pixel_of(0) && top_x < 0) top_x = x;
        if (backslash.at(x, b.y1) != pixel_of(0)) bottom_x = x;
    }
    EXPECT_LT(top_x, bottom_x);
}

TEST(Rendering, SameInputsGiveTheSamePixels) {
    auto draw = [] {
        ScriptedOperator op;
        op.lines = {"abc"};
        WindowSystem ws(op);
        Window& w = ws.open_unit(14);
        w.put_record(jp(" 選択した点（msec）") + "        1234");
        w.read_line();
        ws.INITIALIZEFONTS();
        ws.SETFONT("t'Times New Roman'h12w5");
        ws.SETCOLOR(5);
        ws.MOVETO(20, 100);
        ws.OUTGTEXT("  1234 ");
        return w.snapshot().pixels;
    };
    const auto first = draw();
    EXPECT_EQ(first, draw());
    EXPECT_NE(first, std::vector<uint32_t>(first.size(), pixel_of(0)));
}

// Draws with a fontconfig that knows no fonts; exits 0 when nothing was
// drawn, nothing written to stderr and one warning given, else says why.
[[noreturn]] void draw_without_fonts() {
    const auto dir = std::filesystem::temp_directory_path() / ("atmap-nofonts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto conf = dir / "fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << dir.string()
                        << "</cachedir></fontconfig>\n";
    ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    // The window library writes nothing itself: it tells its observers once.
    struct Warnings : WindowObserver {
        std::vector<std::string> said;
        void warning(std::string_view what) override { said.emplace_back(what); }
    } warnings;
    std::string failures;
    {
        ScriptedOperator op;
        WindowSystem ws(op);
        ws.add_observer(&warnings);
        Window& w = ws.open_unit(14);
        w.put_record("abc");
        ws.INITIALIZEFONTS();
        if (ws.SETFONT("t'Times New Roman'h12w5") >= 0) failures += "a font was set; ";
        ws.MOVETO(20, 100);
        ws.OUTGTEXT("  1234 ");
        w.put_record("def");
        if (w.pos_x != 20) failures += "the text position moved; ";
        if (ink(w.snapshot(), pixel_of(0)).count != 0) failures += "ink was drawn; ";
    }
    std::filesystem::remove_all(dir);
    if (warnings.said.size() != 1 || warnings.said[0].find("text is not drawn") == std::string::npos)
        failures += "not one warning that text is not drawn; ";
    std::fputs(failures.c_str(), stderr);
    std::_Exit(failures.empty() ? 0 : 1);
}

TEST(Rendering, WithoutFontsNothingIsDrawnAndOneWarningIsGiven) {
    // Fonts are set up once per process: a process of its own (re-run, not
    // forked, since an earlier test may have set them up in this one).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(draw_without_fonts(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace atmap::platform
