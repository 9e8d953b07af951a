// SAVEIMAGE's bitmap (headers, bottom-up rows, padding, the rectangle with
// both corners) and the PNG snapshot, read back byte by byte.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "platform/image.hpp"
#include "platform/scripted_operator.hpp"
#include "support/scratch.hpp"

namespace atmap::platform {
namespace {

namespace fs = std::filesystem;

using atmap::test::read_bytes;

uint32_t u32(const std::vector<unsigned char>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint32_t u16(const std::vector<unsigned char>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

class ImageFiles : public ::testing::Test {
protected:
    atmap::test::ScratchDir dir;
};

TEST_F(ImageFiles, SaveImageWritesA24BitBottomUpBitmapOfTheRectangle) {
    testing::ScriptedOperator op;
    WindowSystem ws(op);
    ws.open_unit(14);
    ws.SETBKCOLORRGB(0xFFFFFF);
    ws.CLEARSCREEN();
    ws.SETCOLORRGB(0xD00000);  // blue 208
    ws.MOVETO(1, 1);
    ws.LINETO(1, 1);           // the top-left corner of the rectangle
    ws.SETCOLORRGB(0x0000FF);  // red
    ws.MOVETO(1000, 750);
    ws.LINETO(1000, 750);      // the bottom-right corner
    ws.SETCOLOR(5);
    ws.MOVETO(3, 2);
    ws.LINETO(3, 2);

    const fs::path file = dir / "pageat1.bmp";
    { std::ofstream(file) << "an older, longer file that must be replaced entirely ......"; }
    ASSERT_EQ(ws.SAVEIMAGE(file.string(), 1, 1, 1000, 750), 0);
    const auto b = read_bytes(file);
    const size_t row = 3000;  // 1000 * 3, already a multiple of 4
    ASSERT_EQ(b.size(), 54 + row * 750);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), b.size());
    EXPECT_EQ(u32(b, 10), 54u);
    EXPECT_EQ(u32(b, 14), 40u);
    EXPECT_EQ(u32(b, 18), 1000u);
    EXPECT_EQ(u32(b, 22), 750u);  // positive height: bottom-up
    EXPECT_EQ(u16(b, 26), 1u);
    EXPECT_EQ(u16(b, 28), 24u);
    EXPECT_EQ(u32(b, 30), 0u);
    // 96 dpi both ways: 96 / 0.0254 = 3779.5, so 3780 = 0x0EC4 pixels per
    // metre, least significant byte first.
    EXPECT_EQ(std::vector<int>(b.begin() + 38, b.begin() + 46), (std::vector<int>{0xC4, 0x0E, 0, 0, 0xC4, 0x0E, 0, 0}));
    auto pixel = [&](int x, int y) {  // x, y relative to the rectangle, y downward
        size_t at = 54 + row * static_cast<size_t>(749 - y) + static_cast<size_t>(x) * 3;
        return std::vector<int>{b[at + 2], b[at + 1], b[at]};  // r, g, b
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{0, 0, 208}));
    EXPECT_EQ(pixel(999, 749), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(2, 1), (std::vector<int>{128, 0, 128}));
    EXPECT_EQ(pixel(500, 300), (std::vector<int>{255, 255, 255}));
    // The bottom row of the picture is the first row of the file.
    EXPECT_EQ((std::vector<int>{b[54 + 999 * 3 + 2], b[54 + 999 * 3 + 1], b[54 + 999 * 3]}),
              (std::vector<int>{255, 0, 0}));
}

TEST_F(ImageFiles, RowsArePaddedToFourBytes) {
    Surface s{5, 2, std::vector<uint32_t>(10, pixel_of(0x00FF00))};
    s.pixels[5] = pixel_of(0x0000FF);  // (0, 1): red, the bottom row's first pixel
    const fs::path file = dir / "small.bmp";
    ASSERT_TRUE(write_bmp(file, s, 0, 0, 4, 1));
    const auto b = read_bytes(file);
    ASSERT_EQ(b.size(), 54u + 16u * 2u);  // 15 bytes of pixels padded to 16
    EXPECT_EQ(u32(b, 34), 32u);
    EXPECT_EQ((std::vector<int>{b[54], b[55], b[56]}), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ((std::vector<int>{b[54 + 16], b[55 + 16], b[56 + 16]}), (std::vector<int>{0, 255, 0}));
}

// Every remainder of the width by four: 3 bytes a pixel, rows rounded up to
// whole 4-byte words, the last pixel of each row whole and the padding zero.
TEST_F(ImageFiles, RowLengthForEveryWidthRemainder) {
    struct Case {
        int width;
        size_t row_bytes;
    };
    for (const Case c : {Case{1, 4}, Case{2, 8}, Case{3, 12}, Case{4, 12}, Case{7, 24}, Case{8, 24}}) {
        Surface s{c.width, 2, std::vector<uint32_t>(static_cast<size_t>(c.width) * 2, pixel_of(0xFFFFFF))};
        const fs::path file = dir / ("w" + std::to_string(c.width) + ".bmp");
        ASSERT_TRUE(write_bmp(file, s, 0, 0, c.width - 1, 1));
        const auto b = read_bytes(file);
        ASSERT_EQ(b.size(), 54u + 2 * c.row_bytes) << c.width;
        EXPECT_EQ(u32(b, 34), 2 * c.row_bytes) << c.width;
        const size_t pixel_bytes = 3 * static_cast<size_t>(c.width);
        for (size_t row = 0; row < 2; ++row) {
            const size_t start = 54 + row * c.row_bytes;
            EXPECT_EQ(b[start + pixel_bytes - 1], 255) << c.width;
            for (size_t k = pixel_bytes; k < c.row_bytes; ++k) EXPECT_EQ(b[start + k], 0) << c.width << " byte " << k;
        }
    }
}

// A rectangle reaching past the surface on every side: the pixels outside it
// and the padding are black, also after a white image of the same size.
TEST_F(ImageFiles, PixelsOutsideTheSurfaceAreBlack) {
    const Surface big{11, 5, std::vector<uint32_t>(55, pixel_of(0xFFFFFF))};
    ASSERT_TRUE(write_bmp(dir / "white.bmp", big, 0, 0, 10, 4));
    const Surface s{5, 2, std::vector<uint32_t>(10, pixel_of(0xFFFFFF))};
    const fs::path file = dir / "edges.bmp";
    ASSERT_TRUE(write_bmp(file, s, -2, -1, 8, 3));
    const auto b = read_bytes(file);
    const size_t row_bytes = 36;  // 11 pixels, 33 bytes padded
    ASSERT_EQ(b.size(), 54u + 5 * row_bytes);
    for (size_t r = 0; r < 5; ++r) {
        const int y = 3 - static_cast<int>(r);
        for (size_t k = 0; k < row_bytes; ++k) {
            const int x = -2 + static_cast<int>(k / 3);
            const bool on_surface = k < 33 && x >= 0 && x < 5 && y >= 0 && y < 2;
            EXPECT_EQ(b[54 + r * row_bytes + k], on_surface ? 255 : 0) << "row " << r << " byte " << k;
        }
    }
}

TEST_F(ImageFiles, AFailedSaveReturnsMinusOne) {
    testing::ScriptedOperator op;
    WindowSystem ws(op);
    ws.open_unit(14);
    EXPECT_EQ(ws.SAVEIMAGE((dir / "no-such-folder" / "x.bmp").string(), 1, 1, 1000, 750), -1);
    EXPECT_EQ(ws.SAVEIMAGE(dir.path.string(), 1, 1, 10, 10), -1);  // a folder
}

TEST_F(ImageFiles, AUnitImageIsSavedWhateverTheTargetOrItsFailureNamed) {
    testing::ScriptedOperator op;
    WindowSystem ws(op);
    ws.open_unit(14);
    ws.open_unit(12);  // the target now; unit 14 saved directly
    ws.save_unit_image(14, (dir / "z.bmp").string(), "d:\\z.bmp", 1, 1, 10, 10);
    EXPECT_EQ(fs::file_size(dir / "z.bmp"), 54u + 10u * 32u);
    EXPECT_EQ(ws.target()->unit(), 12);
    fs::create_directory(dir / "taken.bmp");
    try {
        ws.save_unit_image(14, (dir / "taken.bmp").string(), "d:\\taken.bmp", 1, 1, 10, 10);
        FAIL() << "saved over a folder";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write d:\\taken.bmp: Is a directory");
    }
}

TEST_F(ImageFiles, PngHoldsTheWholeSurface) {
    Surface s{3, 2, {pixel_of(0x0000FF), pixel_of(0x00FF00), pixel_of(0xFF0000),
                     pixel_of(0), pixel_of(0xFFFFFF), pixel_of(0x804020)}};
    const fs::path file = dir / "snap.png";
    ASSERT_TRUE(write_png(file, s));
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, file.c_str()));
    img.format = PNG_FORMAT_RGB;
    ASSERT_EQ(img.width, 3u);
    ASSERT_EQ(img.height, 2u);
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr));
    EXPECT_EQ(rgb, (std::vector<unsigned char>{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0x20, 0x40, 0x80}));
    EXPECT_FALSE(write_png(dir / "missing" / "x.png", s));
}

}  // namespace
}  // namespace atmap::platform
