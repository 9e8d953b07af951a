// The maps' pixels, pinned: what is drawn faster must be drawn the same.
// Each picture's decoded pixels (not its PNG bytes, which the encoder may
// change) are hashed, and the hashes are those of the maps as drawn before
// their drawing was made cheaper (the electrodes of a contact sheet copied
// from one tile to the next, the field rasterised row by row). The maps are
// of made-up beats (no analysis involved): a gradient with a bump and
// jitter that differs from beat to beat, leads without a value on some
// beats (hollow marks, holes in the field), recovery times and ARIs, both
// interpolations, and a two-panel layout whose electrodes crowd together.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <sstream>

#include "maps/layout.hpp"
#include "maps/write_maps.hpp"
#include "support/scratch.hpp"

namespace atmap::maps {
namespace {

std::vector<analysis::BeatRecord> made_up_beats(int count) {
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    std::vector<analysis::BeatRecord> beats;
    for (int n = 1; n <= count; ++n) {
        analysis::BeatRecord b;
        b.recording = "pix";
        b.beat = n;
        b.time_ms = 800.0 * n;
        for (int j = 0; j < LEADS; ++j) {
            const double x = j % 8, y = j / 8;
            const double at = -20.0 + 6.0 * x + 3.5 * y + 12.0 * std::exp(-((x - 5) * (x - 5) + (y - 2) * (y - 2)) / 3.0) +
                              4.0 * next() + 0.3 * n;
            if ((n == 3 && (j == 9 || j == 44)) || (n == 7 && j % 9 == 4) || (n == 8 && j == 63)) continue;
            b.at[j] = static_cast<int>(std::lround(at));
            b.atf[j] = std::round(at * 4.0) / 4.0;
            b.rt[j] = std::round((*b.atf[j] + 260.0 - 2.0 * x + 10.0 * next()) * 100.0) / 100.0;
            b.ari[j] = std::round((*b.rt[j] - *b.atf[j]) * 100.0) / 100.0;
        }
        beats.push_back(b);
    }
    return beats;
}

// Two panels, irregular places; in the second, leads 40 and 41 a hair apart.
Layout two_panels() {
    std::ostringstream csv;
    csv << "lead,x,y,panel\n";
    for (int j = 0; j < LEADS; ++j) {
        const bool front = j < 32;
        const int k = front ? j : j - 32;
        double x = (k % 6) * 1.7 + 0.3 * std::sin(k * 1.3), y = (k / 6) * 1.9 + 0.25 * std::cos(k * 0.7);
        if (j == 40) x = (41 - 32) % 6 * 1.7 + 0.3 * std::sin(9 * 1.3) + 0.05;
        if (j == 40) y = (41 - 32) / 6 * 1.9 + 0.25 * std::cos(9 * 0.7) + 0.02;
        csv << j + 1 << "," << x << "," << y << "," << (front ? "anterior" : "posterior") << "\n";
    }
    return parse_layout(csv.str(), "two panels");
}

// FNV-1a over each pixel's red, green and blue.
uint64_t pixel_digest(const std::filesystem::path& png) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    EXPECT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS) << png;
    uint64_t h = 14695981039346656037ull;
    const int w = cairo_image_surface_get_width(s), rows = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; data && y < rows; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s));
        for (int x = 0; x < w; ++x)
            for (const int shift : {16, 8, 0}) {
                h ^= (row[x] >> shift) & 0xFFu;
                h *= 1099511628211ull;
            }
    }
    h ^= static_cast<uint64_t>(w) << 32 | static_cast<uint64_t>(rows);
    cairo_surface_destroy(s);
    return h;
}

TEST(MapPixels, AsDrawnBefore) {
    const struct {
        const char* name;
        uint64_t digest;
    } expected[] = {
#include "pixel_digests.inc"
    };
    const test::ScratchDir dir;
    const auto beats = made_up_beats(14);
    std::vector<std::filesystem::path> files;
    for (const char* sub : {"at", "ari", "rt"}) std::filesystem::create_directory(dir / sub);
    MapOptions o;
    o.per_beat = true;
    for (const auto& f : write_recording_maps("pix", beats, default_layout(), o, dir / "at")) files.push_back(f);
    o.per_beat = false;
    o.measure = Measure::Ari;
    o.interpolation = Interpolation::Cubic;
    o.isochrone = 2.0;
    for (const auto& f : write_recording_maps("pix", beats, default_layout(), o, dir / "ari")) files.push_back(f);
    o.measure = Measure::Recovery;
    o.interpolation = Interpolation::Linear;
    o.isochrone = 5.0;
    for (const auto& f : write_recording_maps("pix", beats, two_panels(), o, dir / "rt")) files.push_back(f);

    std::ostringstream got;
    for (const auto& f : files)
        got << "        {\"" << f.parent_path().filename().string() << "/" << f.filename().string() << "\", 0x" << std::hex
            << pixel_digest(f) << "ull},\n";
    std::ostringstream want;
    for (const auto& e : expected) want << "        {\"" << e.name << "\", 0x" << std::hex << e.digest << "ull},\n";
    EXPECT_EQ(got.str(), want.str());
}

}  // namespace
}  // namespace atmap::maps
