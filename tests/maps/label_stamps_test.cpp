// The halos of the leads' numbers blended from captured coverage must be
// the pixels Cairo strokes: numbers crowded so that halos cover marks, each
// other and the glyphs before them, on a ground of many colours, at many
// sub-pixel places, as captured and drawn again. A number anywhere else
// (moved by a fraction of a pixel, or by whole pixels, whose stroke Cairo
// rounds a little differently) or too near the edge is left to Cairo.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "maps/label_stamps.hpp"

namespace atmap::maps {
namespace {

constexpr int W = 300, H = 220;
// Where the crowd starts: Cairo's bound of a halo reaches some 40 pixels.
constexpr double X0 = 50.0, Y0 = 60.0;

struct Label {
    double x, y;
    std::string text;
};

struct Canvas {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(s);
    Canvas() {
        // A ground whose channels all vary, and marks of their own colours
        // under the numbers, as the field and the electrodes lie under them.
        cairo_surface_flush(s);
        for (int y = 0; y < H; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) +
                                                    y * cairo_image_surface_get_stride(s));
            for (int x = 0; x < W; ++x)
                row[x] = 0xFF000000u | static_cast<uint32_t>(x * 255 / W) << 16 |
                         static_cast<uint32_t>(y * 255 / H) << 8 | static_cast<uint32_t>((x * 7 + y * 13) % 256);
        }
        cairo_surface_mark_dirty(s);
        for (int k = 0; k < 30; ++k) {
            cairo_set_source_rgb(cr, 0.03 * k, 0.9 - 0.03 * k, 0.3);
            cairo_arc(cr, X0 + 3.0 + 7.1 * k, Y0 + 2.0 + 9.7 * (k % 9), 3.5, 0, 2 * M_PI);
            cairo_fill(cr);
        }
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);  // as the isochrones leave it
    }
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
    void font(double size, bool bold) {
        cairo_select_font_face(cr, "Liberation Sans", CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, size);
    }
    std::vector<uint32_t> pixels() {
        cairo_surface_flush(s);
        std::vector<uint32_t> out;
        for (int y = 0; y < H; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                                y * cairo_image_surface_get_stride(s));
            for (int x = 0; x < W; ++x) out.push_back(row[x]);
        }
        return out;
    }
};

// How many pixels differ (all four bytes: the stamps write what Cairo
// would, the unused one too).
int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// Labels overlapping one another and the marks, at varied sub-pixel places.
std::vector<Label> crowd(double dx, double dy) {
    std::vector<Label> out;
    for (int k = 0; k < 24; ++k)
        out.push_back({X0 + 7.13 * k + dx, Y0 + 3.37 * (k % 7) + 0.25 * (k % 3) + dy, std::to_string(k * 3 + 1)});
    return out;
}

// Draws the labels on two copies of the same canvas, by Cairo and by the
// stamps; returns how many came from the stamps, having compared the pixels.
int compare(LabelStamps& stamps, const std::vector<Label>& labels, double size, bool bold,
            cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND, bool translated = false) {
    Canvas by_cairo, stamped;
    const std::vector<uint32_t> ground = by_cairo.pixels();
    for (Canvas* cv : {&by_cairo, &stamped}) {
        cv->font(size, bold);
        cairo_set_line_cap(cv->cr, cap);
        if (translated) cairo_translate(cv->cr, 0.5, 0);
    }
    int from_stamps = 0;
    for (const Label& l : labels) {
        halo_text_by_cairo(by_cairo.cr, l.x, l.y, l.text);
        from_stamps += stamps.draw(stamped.cr, l.x, l.y, l.text);
    }
    const std::vector<uint32_t> want = by_cairo.pixels();
    EXPECT_GT(differing(ground, want), 1000);
    EXPECT_EQ(differing(want, stamped.pixels()), 0);
    EXPECT_EQ(cairo_status(stamped.cr), CAIRO_STATUS_SUCCESS);
    return from_stamps;
}

TEST(LabelStamps, HalosAreCairosPixels) {
    struct Case {
        double size;
        bool bold;
        cairo_line_cap_t cap;
    };
    for (const Case c : {Case{8.5, false, CAIRO_LINE_CAP_ROUND}, Case{11.0, true, CAIRO_LINE_CAP_ROUND},
                         Case{9.7, false, CAIRO_LINE_CAP_BUTT}}) {
        SCOPED_TRACE(c.size);
        LabelStamps stamps;
        EXPECT_EQ(compare(stamps, crowd(0, 0), c.size, c.bold, c.cap), 24);  // captured
        EXPECT_EQ(compare(stamps, crowd(0, 0), c.size, c.bold, c.cap), 24);  // drawn again
        EXPECT_EQ(stamps.size(), 24u);
    }
}

TEST(LabelStamps, OtherPlacesAreLeftToCairo) {
    LabelStamps stamps(24);  // room for the crowd only
    ASSERT_EQ(compare(stamps, crowd(0, 0), 8.5, false), 24);
    // Moved by whole pixels, by fractions; the same places through a transformation.
    for (const auto& [dx, dy] : {std::pair{3.0, 41.0}, {-5.0, 29.0}, {0.25, 0.0}, {0.0, 1.0 / 512}}) {
        EXPECT_EQ(compare(stamps, crowd(dx, dy), 8.5, false), 0) << dx << "," << dy;
        EXPECT_EQ(stamps.size(), 24u);  // full: nothing more captured
    }
    EXPECT_EQ(compare(stamps, crowd(0, 0), 8.5, false, CAIRO_LINE_CAP_ROUND, true), 0);
    EXPECT_EQ(compare(stamps, crowd(0, 0), 8.5, false), 24);
    // Too near the edge for Cairo's bound of the stroke: not captured.
    LabelStamps near_edge;
    EXPECT_EQ(compare(near_edge, crowd(0, -45), 8.5, false), 0);
    EXPECT_EQ(near_edge.size(), 0u);
}

}  // namespace
}  // namespace atmap::maps
