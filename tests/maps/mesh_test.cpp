// Triangulation, interpolation and isochrones. A linear field is what the
// piecewise-linear interpolation must reproduce exactly, whatever the
// triangles; its isochrones must lie on the field's level lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "maps/mesh.hpp"

namespace atmap::maps {
namespace {

double field(double x, double y) { return 3.0 * x - 2.0 * y + 1.0; }

Mesh grid_mesh(int n) {
    std::vector<Point> p;
    std::vector<double> v;
    for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
            p.push_back({double(i), double(k)});
            v.push_back(field(i, k));
        }
    return make_mesh(p, v);
}

double area(const Mesh& m, const std::array<int, 3>& t) {
    const Point &a = m.points[t[0]], &b = m.points[t[1]], &c = m.points[t[2]];
    return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2.0;
}

TEST(Mesh, GridIsCoveredByTriangles) {
    const Mesh m = grid_mesh(8);  // every cell's corners on one circle
    EXPECT_EQ(m.triangles.size(), 98u);
    double total = 0.0;
    std::set<int> used;
    for (const auto& t : m.triangles) {
        total += area(m, t);
        used.insert(t.begin(), t.end());
        EXPECT_GT(area(m, t), 0.0);
    }
    EXPECT_DOUBLE_EQ(total, 49.0);
    EXPECT_EQ(used.size(), 64u);
    EXPECT_EQ(delaunay(m.points), m.triangles);  // deterministic
}

TEST(Mesh, DegenerateInputsGiveNoTriangles) {
    EXPECT_TRUE(delaunay({}).empty());
    EXPECT_TRUE(delaunay({{0, 0}, {1, 1}}).empty());
    EXPECT_TRUE(delaunay({{0, 0}, {1, 1}, {2, 2}, {3, 3}}).empty());
    EXPECT_EQ(delaunay({{0, 0}, {1, 0}, {0, 1}}).size(), 1u);
}

TEST(Mesh, LinearFieldInterpolatedExactlyInsideTheHull) {
    const Mesh m = grid_mesh(4);
    PixelGrid g;
    g.width = 40;
    g.height = 40;
    g.x0 = -0.5;  // pixel centres from -0.45 to 3.45 in steps of 0.1
    g.y0 = -0.5;
    g.dx = 0.1;
    g.dy = 0.1;
    const auto r = rasterise(m, g);
    int inside = 0;
    for (int k = 0; k < g.height; ++k)
        for (int i = 0; i < g.width; ++i) {
            const double x = g.x0 + (i + 0.5) * g.dx, y = g.y0 + (k + 0.5) * g.dy;
            const double v = r[static_cast<size_t>(k * g.width + i)];
            const bool in_hull = x >= 0 && x <= 3 && y >= 0 && y <= 3;
            EXPECT_EQ(!std::isnan(v), in_hull) << x << "," << y;
            if (in_hull) {
                ++inside;
                EXPECT_NEAR(v, field(x, y), 1e-9);
            }
        }
    EXPECT_EQ(inside, 30 * 30);
}

// Every pixel of every triangle's box, tested on its own: what rasterise
// computed before it narrowed each row to the columns the tests pass.
std::vector<double> rasterise_every_pixel(const Mesh& mesh, const PixelGrid& g) {
    std::vector<double> out(static_cast<size_t>(g.width) * static_cast<size_t>(g.height),
                            std::numeric_limits<double>::quiet_NaN());
    for (const auto& t : mesh.triangles) {
        const rasterising::PixelTriangle p = rasterising::pixel_triangle(mesh, g, t);
        if (p.det == 0.0) continue;
        const Point* v = p.v;
        const double det = p.det;
        for (int k = p.k0; k <= p.k1; ++k)
            for (int i = p.i0; i <= p.i1; ++i) {
                const double px = i + 0.5, py = k + 0.5;
                const double l1 = ((v[1].y - v[2].y) * (px - v[2].x) + (v[2].x - v[1].x) * (py - v[2].y)) / det;
                const double l2 = ((v[2].y - v[0].y) * (px - v[2].x) + (v[0].x - v[2].x) * (py - v[2].y)) / det;
                const double l3 = 1.0 - l1 - l2;
                if (l1 < -1e-9 || l2 < -1e-9 || l3 < -1e-9) continue;
                out[static_cast<size_t>(k) * static_cast<size_t>(g.width) + static_cast<size_t>(i)] =
                    l1 * mesh.values[t[0]] + l2 * mesh.values[t[1]] + l3 * mesh.values[t[2]];
            }
    }
    return out;
}

// The rasteriser's values bit for bit those computed pixel by pixel, NaN
// where it is, over at least 1 / `share` of the grid filled.
void expect_as_pixel_by_pixel(const Mesh& m, const PixelGrid& g, size_t share) {
    const std::vector<double> got = rasterise(m, g), want = rasterise_every_pixel(m, g);
    ASSERT_EQ(got.size(), want.size());
    size_t differing = 0, filled = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        filled += !std::isnan(want[i]);
        differing += std::isnan(got[i]) != std::isnan(want[i]) ||
                     (!std::isnan(want[i]) && std::memcmp(&got[i], &want[i], sizeof(double)) != 0);
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(filled, got.size() / share);
}

// The same values bit for bit, NaN where NaN, on scattered electrodes
// (slivers among them), a regular grid (edges on pixel centres), and grids
// scaled and mirrored as the maps place them.
TEST(Mesh, RasterisedRowByRowAsPixelByPixel) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<Point> p;
        std::vector<double> v;
        const int kind = trial % 3;
        const int n = kind == 0 ? 5 + trial : 8;
        for (int j = 0; j < (kind == 0 ? n : n * n); ++j) {
            if (kind == 0) p.push_back({u(random) * 10.0, u(random) * 10.0});
            else p.push_back({double(j % n), double(j / n) + (kind == 2 ? 0.5 * (j % 2) : 0.0)});
            v.push_back(u(random) * 100.0 - 30.0);
        }
        if (kind == 0) p.push_back({p[0].x + 1e-7, p[0].y + 3.0});  // a near-vertical sliver
        if (kind == 0) v.push_back(5.0);
        const Mesh m = make_mesh(p, v);
        PixelGrid g;
        g.width = 60 + trial * 7;
        g.height = g.width;
        g.dx = (kind == 1 ? 8.0 : 10.5 + u(random)) / g.width;
        g.dy = trial % 2 ? -g.dx : g.dx;
        g.x0 = -0.3 - u(random);
        g.y0 = trial % 2 ? 10.4 + u(random) : -0.4;
        expect_as_pixel_by_pixel(m, g, 20);  // the fields are there to compare
    }
}

// The columns each triangle covers on each row, and the weights of its
// pixels, are kept for the next mesh of the same electrodes and grid (a
// contact sheet's tiles): with other values on them, again after other
// meshes came between, with values near overflow (where NaN must still be
// told), and on a grid too big for its weights to be kept, the values are
// those computed pixel by pixel.
TEST(Mesh, RasterisedOnKeptColumnsAsPixelByPixel) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Point> p;
    for (int j = 0; j < 30; ++j) p.push_back({u(random) * 10.0, u(random) * 10.0});
    const auto values = [&] {
        std::vector<double> v;
        for (size_t j = 0; j < p.size(); ++j) v.push_back(u(random) * 100.0 - 30.0);
        return v;
    };
    PixelGrid g;
    g.width = g.height = 150;
    g.dx = 10.4 / g.width;
    g.dy = -g.dx;
    g.x0 = -0.2;
    g.y0 = 10.2;
    PixelGrid shifted = g;
    shifted.x0 = std::nextafter(g.x0, 0.0);  // a grid one bit apart is another grid
    PixelGrid big = g;  // too many pixels for their weights to be kept
    big.width = big.height = 1100;
    big.dx = 10.4 / big.width;
    big.dy = -big.dx;
    std::vector<double> huge = values();  // values whose sums might not be finite
    huge[3] = 1e300;
    huge[4] = -1.7e308;
    const std::vector<Point> other_points = {{0, 0}, {10, 0}, {0, 10}, {10, 10}, {5, 4}};
    const std::vector<std::pair<Mesh, PixelGrid>> in_turn = {
        {make_mesh(p, values()), g},       {make_mesh(p, values()), g},
        {make_mesh(p, values()), shifted}, {make_mesh(other_points, {1, 2, 3, 4, 5}), g},
        {make_mesh(p, values()), g},       {make_mesh(p, huge), g},
        {make_mesh(p, values()), big},
    };
    for (size_t n = 0; n < in_turn.size(); ++n) {
        SCOPED_TRACE(n);
        const auto& [m, grid] = in_turn[n];
        expect_as_pixel_by_pixel(m, grid, 4);
    }
}

TEST(Mesh, IsochronesLieOnTheLevels) {
    const Mesh m = grid_mesh(5);  // field from -7 to 13
    const auto lines = isochrones(m, 5.0);
    std::set<double> levels;
    for (const Segment& s : lines) {
        levels.insert(s.level);
        EXPECT_NEAR(field(s.a.x, s.a.y), s.level, 1e-9);
        EXPECT_NEAR(field(s.b.x, s.b.y), s.level, 1e-9);
    }
    EXPECT_EQ(levels, (std::set<double>{-5.0, 0.0, 5.0, 10.0}));
    EXPECT_TRUE(isochrones(m, 0.0).empty());

    // Levels through vertices (the field is whole at every vertex): the line
    // at 1 is 3x = 2y, from (0, 0) to (8/3, 4) inside the grid, through the
    // vertices (0, 0) and (2, 3); it is drawn once, with no gap or overlap.
    double covered = 0.0;
    for (const Segment& s : isochrones(m, 1.0))
        if (s.level == 1.0) covered += std::hypot(s.b.x - s.a.x, s.b.y - s.a.y);
    EXPECT_NEAR(covered, std::hypot(8.0 / 3.0, 4.0), 1e-9);
}

// The smooth mesh covers the same hull, keeps the electrodes' own values,
// shares its vertices between triangles (isochrones without gaps), and
// bends: a bump at one electrode is round, not a cone of flat facets.
TEST(Mesh, SmoothMeshOfTheThinPlateSpline) {
    const Mesh plane = grid_mesh(4);
    const Mesh smooth = smooth_mesh(plane, 4);
    EXPECT_EQ(smooth.triangles.size(), plane.triangles.size() * 16);
    EXPECT_EQ(smooth.points.size(), 13u * 13u);  // a 3 x 3 grid of cells cut 4 ways: each vertex once
    for (size_t i = 0; i < smooth.points.size(); ++i)
        EXPECT_NEAR(smooth.values[i], field(smooth.points[i].x, smooth.points[i].y), 1e-9);  // a plane stays one
    double total = 0.0;
    for (const auto& t : smooth.triangles) total += area(smooth, t);
    EXPECT_NEAR(total, 9.0, 1e-9);

    Mesh bump = plane;
    for (double& v : bump.values) v = 0.0;
    bump.values[5] = 10.0;  // the electrode at (1, 1)
    const Mesh round = smooth_mesh(bump, 4);
    for (size_t i = 0; i < round.points.size(); ++i) {
        const Point p = round.points[i];
        if (p.x == 1.0 && p.y == 1.0) {
            EXPECT_EQ(round.values[i], 10.0);
        }
        // A quarter of the way to the next electrode a cone is at 7.5; the
        // spline, flat at its top, is above.
        if (std::abs(p.x - 1.25) < 1e-9 && p.y == 1.0) {
            EXPECT_GT(round.values[i], 8.0);
        }
    }
    // No spline through points on one line: the mesh as it was.
    const Mesh none = make_mesh({{0, 0}, {1, 1}, {2, 2}}, {1, 2, 3});
    EXPECT_TRUE(smooth_mesh(none).triangles.empty());
}

TEST(Mesh, InterpolationAsTyped) {
    Interpolation i = Interpolation::Cubic;
    EXPECT_TRUE(parse_interpolation("linear", i));
    EXPECT_EQ(i, Interpolation::Linear);
    EXPECT_TRUE(parse_interpolation("cubic", i));
    EXPECT_EQ(i, Interpolation::Cubic);
    EXPECT_FALSE(parse_interpolation("spline", i));
}

}  // namespace
}  // namespace atmap::maps
