// Map pictures: the colours of the field where the geometry says they are,
// the leads without a value left out of the field, the print formats, and
// the files a recording's maps are written to.
//
// Geometry of a one-panel map on the default grid (leads 0..7 apart): the
// panel is the square of side 420 at (20, 78); the electrodes are inset by
// 21, so one grid step is 54 pixels and grid point (x, y) is at pixel
// (230 + (x - 3.5) * 54, 288 - (y - 3.5) * 54).
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <random>

#include "common/error.hpp"
#include "maps/colour.hpp"
#include "maps/draw.hpp"
#include "maps/write_maps.hpp"
#include "platform/whole_files.hpp"
#include "support/scratch.hpp"

namespace atmap::maps {
namespace {

double field(double x, double y) { return 10.0 * x - 5.0 * y; }

MapData linear_map() {
    const Layout l = default_layout();
    MapData m;
    m.title = "test";
    for (int j = 0; j < LEADS; ++j) m.value[j] = field(l.position[j].x, l.position[j].y);
    return m;
}

struct Picture {
    cairo_surface_t* s;
    explicit Picture(const std::filesystem::path& p) : s(cairo_image_surface_create_from_png(p.c_str())) {}
    ~Picture() { cairo_surface_destroy(s); }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
    // The colour of the pixel whose centre is nearest grid point (x, y).
    Rgb at_grid(double x, double y) const {
        const int px = static_cast<int>(std::floor(230.0 + (x - 3.5) * 54.0));
        const int py = static_cast<int>(std::floor(288.0 - (y - 3.5) * 54.0));
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                            py * cairo_image_surface_get_stride(s));
        const uint32_t v = row[px];
        return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    }
};

void expect_colour(const Rgb& got, const Rgb& want, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, 3) << where;
    EXPECT_NEAR(got.g, want.g, 3) << where;
    EXPECT_NEAR(got.b, want.b, 3) << where;
}

TEST(MapPicture, FieldColoursAndHollowLeads) {
    const test::ScratchDir dir;
    Scale scale;
    scale.lo = -40.0;
    scale.hi = 80.0;
    scale.step = 200.0;  // no isochrone inside the range: nothing drawn over the field
    MapData m = linear_map();
    m.value[56].reset();  // lead 57, grid point (0, 0)
    write_map(dir / "m.png", Format::Png, default_layout(), m, scale);
    const Picture pic(dir / "m.png");
    EXPECT_EQ(pic.width(), 20 + 420 + 20 + 110);
    EXPECT_EQ(pic.height(), 78 + 420 + 20);
    for (const auto& [x, y] : std::vector<std::pair<double, double>>{{1.5, 4.5}, {6.5, 0.5}, {3.3, 6.7}, {0.5, 2.5}})
        expect_colour(pic.at_grid(x, y), viridis((field(x, y) - scale.lo) / (scale.hi - scale.lo)),
                      std::to_string(x) + "," + std::to_string(y));
    // Near lead 57 the field is gone (the panel's grey ground), beside it the field is there.
    expect_colour(pic.at_grid(0.25, 0.25), {237, 237, 237}, "corner without lead 57");
    expect_colour(pic.at_grid(0.75, 0.75), viridis((field(0.75, 0.75) + 40.0) / 120.0), "inside");
}

// The pixel (x, y) of a picture drawn in memory, as r, g, b.
Rgb pixel(const Raster& r, int x, int y) {
    const uint32_t v = r.pixels[static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x)];
    return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}

// Every lead at one value paints the field flat in one palette colour; the
// scale 0..255 makes a value's palette index the value itself, rounded.
TEST(MapPicture, AValueTakesTheNearestPaletteColourAndTheBarRunsUpToTheMaximum) {
    Scale scale;
    scale.lo = 0.0;
    scale.hi = 255.0;
    scale.step = 1000.0;  // no isochrone
    struct Case {
        double v;
        Rgb want;  // palette entries 100 and 101, read from the table
    };
    for (const Case& c : {Case{100.3, {42, 118, 142}}, Case{100.7, {42, 119, 142}}}) {
        SCOPED_TRACE(c.v);
        MapData m;
        for (auto& v : m.value) v = c.v;
        const Raster r = render_map(default_layout(), m, scale);
        // Grid point (3.5, 3.5), midway between four leads: pixel (230, 288).
        const Rgb got = pixel(r, 230, 288);
        EXPECT_EQ(got.r, c.want.r);
        EXPECT_EQ(got.g, c.want.g);
        EXPECT_EQ(got.b, c.want.b);
    }
    // The bar is 18 wide and 400 tall at (480, 88): 20 + 420 + 2 * 20 across,
    // 78 + 10 down. A row just inside its top is within 1% of the maximum and
    // one just inside its bottom within 1% of the minimum: palette entries 255
    // and 0, give or take a step or two.
    const Raster r = render_map(default_layout(), linear_map(), scale);
    expect_colour(pixel(r, 489, 89), {253, 231, 37}, "top of the bar");
    expect_colour(pixel(r, 489, 486), {68, 1, 84}, "bottom of the bar");
}

// The PNG encoder is lossless: the file decodes to the very pixels drawn,
// isochrones, labels and bar included.
TEST(MapPicture, PngHoldsTheDrawnPixels) {
    const test::ScratchDir dir;
    const Scale scale = scale_for({linear_map()}, 10.0, "activation time (ms)");
    write_map(dir / "m.png", Format::Png, default_layout(), linear_map(), scale);
    const Picture pic(dir / "m.png");
    const Raster r = render_map(default_layout(), linear_map(), scale);
    ASSERT_EQ(pic.width(), r.width);
    ASSERT_EQ(pic.height(), r.height);
    size_t differing = 0;
    for (int y = 0; y < r.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(pic.s) +
                                                            y * cairo_image_surface_get_stride(pic.s));
        for (int x = 0; x < r.width; ++x)
            differing += (row[x] | 0xFF000000u) != r.pixels[static_cast<size_t>(y) * static_cast<size_t>(r.width) +
                                                              static_cast<size_t>(x)];
    }
    EXPECT_EQ(differing, 0u);
}

// Values no table holds still give a bounded number of levels and a
// picture: far apart (the isochrones of a naive step would not fit in
// memory) or far from zero (where adding a step does not move a level).
#if defined(ATMAP_MAPS_SSE2)
// The field's colours are looked up two pixels at a time: the same entry
// as one at a time, above all where a fraction * 255 lies at or a few
// units of the last place around a half (where the rounding turns), at the
// ends of the scale, and for what the clamp catches.
TEST(MapPicture, PaletteEntriesOfTwoFractionsAsOfEachAlone) {
    std::vector<double> f = {0.0, -0.0, 1.0, -1e-300, 1e-320, 2.0, -2.0, INFINITY, -INFINITY, NAN, 0.5 / 255.0};
    for (int n = 0; n <= 255; ++n)
        for (const double at : {(n + 0.5) / 255.0, n / 255.0, (n + 0.5) * (1.0 / 255.0)}) {
            double up = at, down = at;
            for (int step = 0; step < 4; ++step) {
                f.push_back(up);
                f.push_back(down);
                up = std::nextafter(up, 2.0);
                down = std::nextafter(down, -2.0);
            }
        }
    std::mt19937 random(3);
    std::uniform_real_distribution<double> u(-0.1, 1.1);
    for (int k = 0; k < 20000; ++k) f.push_back(u(random));
    size_t differing = 0;
    for (size_t k = 0; k < f.size(); ++k) {
        const double a = f[k], b = f[(k * 7919 + 1) % f.size()];  // each lane meets other neighbours
        const uint64_t both = viridis_indexes(_mm_set_pd(b, a));
        differing += (both & 0xFFFFFFFFu) != viridis_index(a);
        differing += (both >> 32) != viridis_index(b);
    }
    EXPECT_EQ(differing, 0u);
}
#endif

TEST(MapPicture, AnyValuesDrawWithBoundedLevels) {
    const struct {
        double base, far;  // every lead at base + its number * far, lead 1 at far alone
    } cases[] = {{0.0, 1e6}, {0.0, 1e8}, {0.0, -1e300}, {-1e300, 1e285}, {1e300, -1e285}, {0.0, 1e308}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + " " + std::to_string(c.far));
        MapData m;
        for (int j = 0; j < LEADS; ++j) m.value[j] = c.base + j * (c.base == 0.0 ? 0.25 : c.far);
        m.value[0] = c.base == 0.0 ? c.far : c.base;
        const Scale s = scale_for({m}, 0.5, "ms");
        EXPECT_GT(s.step, 0.0);
        EXPECT_LE((s.hi - s.lo) / s.step, MAX_LEVELS + 2);
        std::vector<Point> points;
        std::vector<double> values;
        for (int j = 0; j < LEADS; ++j) {
            points.push_back(default_layout().position[j]);
            values.push_back(*m.value[j]);
        }
        const Mesh mesh = make_mesh(points, values);
        EXPECT_LE(isochrones(mesh, 0.5).size(), mesh.triangles.size() * (MAX_LEVELS + 3));
        const Raster r = render_map(default_layout(), m, s);
        EXPECT_EQ(r.width, 20 + 420 + 20 + 110);
    }
}

// Names from files need not be UTF-8, which Cairo alone would refuse to draw.
TEST(MapPicture, NamesThatAreNotUtf8AreDrawn) {
    const std::string bad[] = {"r\xff" "1", "\xc3(", "\xed\xa0\x80", "\xc0\xafx", "\xf4\x90\x80\x80", "end\xe2\x82"};
    for (const std::string& name : bad) {
        Layout l = default_layout();
        l.panels[0] = name;
        MapData m = linear_map();
        m.title = name;
        EXPECT_NO_THROW(render_map(l, m, Scale{})) << printable(name);
    }
}

TEST(MapPicture, PrintFormatsAndErrors) {
    const test::ScratchDir dir;
    const Scale scale;
    write_map(dir / "m.svg", Format::Svg, default_layout(), linear_map(), scale);
    write_map(dir / "m.pdf", Format::Pdf, default_layout(), linear_map(), scale);
    EXPECT_EQ(test::read_file(dir / "m.svg").substr(0, 5), "<?xml");
    EXPECT_EQ(test::read_file(dir / "m.pdf").substr(0, 5), "%PDF-");
    EXPECT_THROW(write_map(dir / "missing" / "m.png", Format::Png, default_layout(), linear_map(), scale), IoError);
    Format f;
    EXPECT_TRUE(parse_format("pdf", f));
    EXPECT_EQ(f, Format::Pdf);
    EXPECT_FALSE(parse_format("jpg", f));
}

// A write that fails part-way (a full disk, here the file size limit)
// leaves the old picture as it was and no temporary file; a link planted at
// the name is refused, and what it points to is left alone.
TEST(MapPicture, WrittenWholeAndNeverThroughALink) {
    for (const Format format : {Format::Png, Format::Svg, Format::Pdf}) {
        SCOPED_TRACE(extension(format));
        const test::ScratchDir dir;
        const auto name = dir / (std::string("m") + extension(format));
        const auto planted = dir / (std::string("l") + extension(format));
        platform::write_whole_file(name, "old");
        platform::write_whole_file(dir / "target", "kept");
        std::filesystem::create_symlink(dir / "target", planted);
        try {
            write_map(planted, format, default_layout(), linear_map(), Scale{});
            ADD_FAILURE() << "wrote through the link";
        } catch (const IoError& e) {
            EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(std::filesystem::is_symlink(planted));
        EXPECT_EQ(test::read_file(dir / "target"), "kept");

        rlimit old_limit{};
        ::getrlimit(RLIMIT_FSIZE, &old_limit);
        const rlimit small{2000, old_limit.rlim_max};
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_THROW(write_map(name, format, default_layout(), linear_map(), Scale{}), IoError);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        EXPECT_EQ(test::read_file(name), "old");
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{planted.filename().string(), name.filename().string(), "target"}));

        write_map(name, format, default_layout(), linear_map(), Scale{});
        EXPECT_GT(std::filesystem::file_size(name), 2000u);
    }
}

// SVG text is text an editor can change, not glyph outlines; the title's
// markup characters are escaped, and the file still ends as SVG.
TEST(MapPicture, SvgTextIsText) {
    const test::ScratchDir dir;
    MapData m = linear_map();
    m.title = "a <b> & c";
    write_map(dir / "m.svg", Format::Svg, default_layout(), m, Scale{});
    const std::string svg = test::read_file(dir / "m.svg");
    EXPECT_NE(svg.find(">a &lt;b&gt; &amp; c</text>"), std::string::npos);
    EXPECT_NE(svg.find("font-family=\"Liberation Sans\""), std::string::npos);
    EXPECT_NE(svg.find(">64</text>"), std::string::npos);  // a lead number
    EXPECT_EQ(svg.find("<symbol"), std::string::npos);     // no glyph outlines
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(MapPicture, RecordingMapsAndTheirNames) {
    const test::ScratchDir dir;
    analysis::QualityTable table;
    for (int n = 1; n <= 3; ++n) {
        analysis::BeatRecord b;
        b.recording = n == 2 ? "other/abc.dat" : "demo";
        b.beat = n;
        b.time_ms = 1000 * n;
        for (int j = 0; j < LEADS; ++j) b.at[j] = j - 30 + n;
        table.beats.push_back(b);
    }
    const auto groups = beats_by_recording(table);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].first, "demo");
    EXPECT_EQ(groups[0].second.size(), 2u);
    EXPECT_EQ(groups[1].first, "abc");

    MapOptions o;
    o.per_beat = true;
    const auto files = write_recording_maps("demo", groups[0].second, default_layout(), o, dir.path);
    std::vector<std::string> names;
    for (const auto& f : files) {
        names.push_back(f.filename().string());
        EXPECT_TRUE(std::filesystem::file_size(f) > 1000) << f;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"demo_median.png", "demo_iqr.png", "demo_beats.png",
                                               "demo_beat001.png", "demo_beat003.png"}));

    o.measure = Measure::Ari;
    names.clear();
    for (const auto& f : write_recording_maps("demo", groups[0].second, default_layout(), o, dir.path))
        names.push_back(f.filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"demo_ari_median.png", "demo_ari_iqr.png", "demo_ari_beats.png",
                                               "demo_ari_beat001.png", "demo_ari_beat003.png"}));
}

TEST(MapPicture, RecordingsWithOneStemAreRefusedNotMerged) {
    const struct {
        std::vector<std::string> names;
        bool refused;
    } cases[] = {
        {{"./r1.dat", "other/r1.dat"}, true},
        {{"r1", "a/r1.dat", "r1"}, true},
        {{"r1.dat", "./r1.dat", "r2.dat", "a/../r1.dat"}, false},  // one file spelt three ways
        {{"a/r1.dat", "a/r1.dat", "a/r2.dat"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names[1]);
        analysis::QualityTable table;
        for (const std::string& name : c.names) {
            table.beats.emplace_back();
            table.beats.back().recording = name;
        }
        if (!c.refused) {
            EXPECT_NO_THROW(check_map_names(c.names));
            EXPECT_EQ(beats_by_recording(table).size(), 2u);
            continue;
        }
        EXPECT_THROW(check_map_names(c.names), FormatError);
        try {
            beats_by_recording(table);
            ADD_FAILURE() << "merged";
        } catch (const FormatError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("'" + c.names[0] + "'"), std::string::npos) << what;
            EXPECT_NE(what.find("'" + c.names[1] + "'"), std::string::npos) << what;
        }
    }
}

}  // namespace
}  // namespace atmap::maps
