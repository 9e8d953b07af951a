// The maps' font found from the font folders alone must be the font Cairo
// selects by name, rendered the same: glyph pixels on an image surface at
// sizes and sub-pixel places of every kind the maps use (both weights), the
// outlines the halos are stroked from, and the advances a PDF page measures
// (its font options differ from an image's). A family with no file of its
// name is left to Cairo's selection, as before.
#include <gtest/gtest.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstring>
#include <string>
#include <vector>

#include "maps/map_font.hpp"

namespace atmap::maps {
namespace {

constexpr const char* FAMILY = "Liberation Sans";
constexpr int W = 420, H = 60;

void select_by_name(cairo_t* cr, const char* family, bool bold) {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

struct Drawn {
    std::vector<unsigned char> pixels;
    std::vector<cairo_path_data_t> outline;
};

// The text drawn dark on white at (x, y) and its outline, in the font `choose` sets.
template <class Choose>
Drawn draw(Choose choose, const std::string& text, double size, double x, double y) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    choose(cr);
    cairo_set_font_size(cr, size);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    Drawn d;
    cairo_new_path(cr);
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, text.c_str());
    cairo_path_t* path = cairo_copy_path(cr);
    d.outline.assign(path->data, path->data + path->num_data);
    cairo_path_destroy(path);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    d.pixels.assign(data, data + static_cast<size_t>(cairo_image_surface_get_stride(s)) * H);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return d;
}

// Element by element (a header leaves half its union unset).
bool same_outline(const std::vector<cairo_path_data_t>& a, const std::vector<cairo_path_data_t>& b) {
    if (a.size() != b.size() || a.empty()) return false;
    for (size_t i = 0; i < a.size();) {
        const int n = a[i].header.length;
        if (a[i].header.type != b[i].header.type || n != b[i].header.length || n < 1) return false;
        for (size_t k = i + 1; k < i + static_cast<size_t>(n); ++k)
            if (a[k].point.x != b[k].point.x || a[k].point.y != b[k].point.y) return false;
        i += static_cast<size_t>(n);
    }
    return true;
}

TEST(MapFont, RendersAsCairosSelectionByName) {
    const std::vector<std::string> texts = {"0123456789", "-12.5 ms", "Activation time (ms) AVWgjy",
                                            "anterior posterior \xC2\xB5V \xE2\x80\x93 r1_beats \xEF\xBF\xBD"};
    // The maps' sizes (ticks, numbers, levels, panel names, titles) and some between.
    const double sizes[] = {7.0, 8.5, 9.0, 10.0, 11.0, 12.0, 13.0, 15.0, 17.5};
    const double places[][2] = {{4.0, 30.0}, {4.25, 30.5}, {7.6, 41.13}, {5.5, 33.875}};
    int compared = 0;
    for (const bool bold : {false, true})
        for (const std::string& text : texts)
            for (const double size : sizes)
                for (const auto& p : places) {
                    const Drawn named = draw([&](cairo_t* cr) { select_by_name(cr, FAMILY, bold); }, text, size, p[0], p[1]);
                    const Drawn found = draw([&](cairo_t* cr) { set_map_font(cr, FAMILY, bold); }, text, size, p[0], p[1]);
                    EXPECT_TRUE(named.pixels == found.pixels) << text << " at " << size << (bold ? " bold" : "");
                    EXPECT_TRUE(same_outline(named.outline, found.outline)) << text << " at " << size;
                    ++compared;
                }
    EXPECT_EQ(compared, 2 * 4 * 9 * 4);
}

TEST(MapFont, IsFoundFromTheFoldersForBothWeights) {
    // Otherwise the test above compares Cairo's selection with itself.
    for (const bool bold : {false, true}) {
        cairo_font_face_t* face = find_font_face(FAMILY, bold);
        ASSERT_NE(face, nullptr) << bold;
        EXPECT_EQ(cairo_font_face_get_type(face), CAIRO_FONT_TYPE_FT);
        cairo_font_face_destroy(face);
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
        cairo_t* cr = cairo_create(s);
        set_map_font(cr, FAMILY, bold);
        EXPECT_EQ(cairo_font_face_get_type(cairo_get_font_face(cr)), CAIRO_FONT_TYPE_FT);
        cairo_destroy(cr);
        cairo_surface_destroy(s);
    }
}

TEST(MapFont, MeasuresAsCairosSelectionOnAPdfPage) {
    cairo_surface_t* s = cairo_pdf_surface_create_for_stream(nullptr, nullptr, 400, 400);
    cairo_t* cr = cairo_create(s);
    for (const bool bold : {false, true})
        for (const double size : {9.0, 11.0, 13.0, 14.3})
            for (const char* text : {"Activation time (ms)", "-12.5", "r1_iqr interquartile"}) {
                cairo_text_extents_t a, b;
                cairo_set_font_size(cr, size);
                select_by_name(cr, FAMILY, bold);
                cairo_text_extents(cr, text, &a);
                set_map_font(cr, FAMILY, bold);
                cairo_set_font_size(cr, size);
                cairo_text_extents(cr, text, &b);
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << text << " at " << size;
                EXPECT_GT(b.x_advance, 0.0);
            }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

TEST(MapFont, FamilyWithoutAFileIsLeftToCairo) {
    constexpr const char* NONE = "No Such Family Atmap";
    EXPECT_EQ(find_font_face(NONE, false), nullptr);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    cairo_t* cr = cairo_create(s);
    set_map_font(cr, NONE, true);
    cairo_font_face_t* face = cairo_get_font_face(cr);
    ASSERT_EQ(cairo_font_face_get_type(face), CAIRO_FONT_TYPE_TOY);
    EXPECT_STREQ(cairo_toy_font_face_get_family(face), NONE);
    EXPECT_EQ(cairo_toy_font_face_get_weight(face), CAIRO_FONT_WEIGHT_BOLD);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace
}  // namespace atmap::maps
