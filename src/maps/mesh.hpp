// A field over scattered electrodes: the Delaunay triangulation of their
// positions (Qhull), a linear interpolation inside each triangle, and the
// isochrones of that piecewise-linear field, which are straight segments
// across the triangles that a level crosses. Outside the triangles (the
// convex hull of the positions) there is no value. A smooth field is the
// same mesh made finer, its new vertices on the thin-plate spline through
// the electrodes' values.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <type_traits>
#include <vector>

// x86-64's SSE2 (its baseline: every such build has it) for the per-pixel work.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(ATMAP_MAPS_SSE2)
#define ATMAP_MAPS_SSE2 1
#endif
#if defined(ATMAP_MAPS_SSE2)
#include <emmintrin.h>
#endif

namespace atmap::maps {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// The Delaunay triangles of the points, as indexes into them. Fewer than
// three points, or all on one line, give none. Points on a common circle
// (a regular grid) are split into triangles arbitrarily but deterministically.
std::vector<std::array<int, 3>> delaunay(const std::vector<Point>& points);

struct Mesh {
    std::vector<Point> points;
    std::vector<double> values;  // one per point
    std::vector<std::array<int, 3>> triangles;
};

// Mesh of the points with their values, triangulated.
Mesh make_mesh(std::vector<Point> points, std::vector<double> values);

// How a map's field goes between the electrodes: linear over each
// triangle, or smooth (the thin-plate spline).
enum class Interpolation : unsigned char { Linear, Cubic };

// "linear", "cubic" -> interpolation; false for anything else.
bool parse_interpolation(std::string_view text, Interpolation& interpolation);

// Each triangle cut into SMOOTH_STEPS^2 whose vertices take the thin-plate
// spline through the mesh's values, so that the field, drawn and contoured
// as before, bends smoothly over the electrodes. The mesh as it is when no
// spline fits its points.
inline constexpr int SMOOTH_STEPS = 10;
Mesh smooth_mesh(const Mesh& mesh, int steps = SMOOTH_STEPS);

struct Segment {
    Point a, b;
    double level = 0.0;
};

// At most this many levels of one step over a map's values (isochrones,
// contours): whatever the values, a map is drawn in bounded time.
inline constexpr int MAX_LEVELS = 500;

// `step` doubled until `span` holds at most `most` steps; 0 when none
// does (a step that is not positive and finite, a span that is not finite).
double fitting_step(double span, double step, int most = MAX_LEVELS);

// The isochrones at every multiple of `step` strictly inside the values'
// range; a step giving more than MAX_LEVELS levels over the values is
// doubled until it gives no more.
std::vector<Segment> isochrones(const Mesh& mesh, double step);

// Pixel (i, k) of a raster has its centre at point
// (x0 + (i + 0.5) * dx, y0 + (k + 0.5) * dy).
struct PixelGrid {
    int width = 0, height = 0;
    double x0 = 0.0, y0 = 0.0, dx = 1.0, dy = 1.0;
};

// The interpolated field at every pixel centre, row by row; NaN outside the triangles.
std::vector<double> rasterise(const Mesh& mesh, const PixelGrid& grid);

namespace rasterising {
// The column where a row's pixels start or stop passing one of a
// triangle's tests, found from a guess by stepping, so that the result is
// exactly where the test itself changes: for a test that, as the column
// grows, once true stays true (first_passing) or once false stays false
// (last_passing). Columns lo..hi.
template <class Test>
inline int first_passing(int lo, int hi, int guess, const Test& passes) {
    int i = std::clamp(guess, lo, hi + 1);
    while (i > lo && passes(i - 1)) --i;
    while (i <= hi && !passes(i)) ++i;
    return i;  // hi + 1: none
}
template <class Test>
inline int last_passing(int lo, int hi, int guess, const Test& passes) {
    int i = std::clamp(guess, lo - 1, hi);
    while (i < hi && passes(i + 1)) ++i;
    while (i >= lo && !passes(i)) --i;
    return i;  // lo - 1: none
}

// A triangle in pixel coordinates (pixel centres at integer + 0.5), its
// determinant (0: degenerate) and the box of pixels it may cover.
struct PixelTriangle {
    Point v[3];
    double det = 0.0;
    int i0 = 0, i1 = -1, k0 = 0, k1 = -1;
};
inline PixelTriangle pixel_triangle(const Mesh& mesh, const PixelGrid& g, const std::array<int, 3>& t) {
    PixelTriangle p;
    Point* v = p.v;
    for (int e = 0; e < 3; ++e) v[e] = {(mesh.points[t[e]].x - g.x0) / g.dx, (mesh.points[t[e]].y - g.y0) / g.dy};
    p.det = (v[1].y - v[2].y) * (v[0].x - v[2].x) + (v[2].x - v[1].x) * (v[0].y - v[2].y);
    p.i0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].x, v[1].x, v[2].x}))));
    p.i1 = std::min(g.width - 1, static_cast<int>(std::ceil(std::max({v[0].x, v[1].x, v[2].x}))));
    p.k0 = std::max(0, static_cast<int>(std::floor(std::min({v[0].y, v[1].y, v[2].y}))));
    p.k1 = std::min(g.height - 1, static_cast<int>(std::ceil(std::max({v[0].y, v[1].y, v[2].y}))));
    return p;
}

// A column near the real line's crossing, for first_passing and last_passing.
inline int guess_column(double px, int lo, int hi) {
    if (!(px == px)) return lo;
    return static_cast<int>(std::floor(std::clamp(px - 0.5, lo - 1.0, hi + 1.0)));
}

// The barycentric slack, so that shared edges leave no gaps.
inline constexpr double EDGE = -1e-9;

#if defined(ATMAP_MAPS_SSE2)
// l1 or l2 of two neighbouring pixels, d their px - v[2].x: (a d + c) / det
// lane by lane, the scalar code's operations in its order.
inline __m128d weight_pair(__m128d a, __m128d d, __m128d c, __m128d det) {
    return _mm_div_pd(_mm_add_pd(_mm_mul_pd(a, d), c), det);
}
#endif

// The columns lo..hi of row k that a triangle's tests leave to be
// computed; `at`: its first pair of pixels in Coverage::weights.
struct Span {
    int k, lo, hi;
    size_t at;
};
// A triangle of the mesh (its index), in pixels, and its rows' spans
// (first, count). test3: l3's test was not narrowed, each pixel takes it.
// most: the largest |l1| and |l2| kept in the weights (infinite for a NaN).
struct Covered {
    int index;
    PixelTriangle p;
    bool test3;
    size_t first, count;
    double most;
};
struct Coverage {
    std::vector<Covered> triangles;
    std::vector<Span> spans;
    // With SSE2, where they take at most WEIGHTS_MOST bytes: l1 and l2 of
    // every pair of pixels the spans start (two lanes of l1, two of l2),
    // computed as rasterise_into would.
    bool weighed = false;
    std::vector<double> weights;
};
inline constexpr size_t WEIGHTS_MOST = size_t{6} << 20;

// Where each triangle of the mesh lies on the grid, row by row: the
// columns between those where its tests change (found exactly), rows where
// a test that is flat along them fails left out. It depends on the points,
// the triangles and the grid, not on the values: the last four made on this
// thread (their weights at most WEIGHTS_MOST bytes together) are given
// again for the same (bit for bit), as the tiles of a contact sheet and a
// recording's maps mostly are. Valid until the next call.
const Coverage& coverage(const Mesh& mesh, const PixelGrid& g);

}  // namespace rasterising

// What rasterise computes, handed to a sink row by row: `auto out =
// sink.row(k)`, then out.one(i, value) pixel by pixel, and where two
// neighbours of the row are computed at once (SSE2, the same operations
// lane by lane) out.two(i, values, passed, maybe_nan): lane 0 is pixel i,
// lane 1 pixel i + 1, bit 0 and bit 1 of `passed` say which of them is
// inside the triangle, and maybe_nan (std::false_type or true_type) whether
// a value may be NaN. Triangle after triangle (a pixel on an edge shared by two
// comes twice: the later value is rasterise's).
template <class Sink>
void rasterise_into(const Mesh& mesh, const PixelGrid& g, Sink& sink) {
    using namespace rasterising;
    const Coverage& covered = coverage(mesh, g);
    for (const Covered& c : covered.triangles) {
        const auto& t = mesh.triangles[static_cast<size_t>(c.index)];
        const Point* v = c.p.v;
        const double det = c.p.det;
        const double a1 = v[1].y - v[2].y, b1 = v[2].x - v[1].x;
        const double a2 = v[2].y - v[0].y, b2 = v[0].x - v[2].x;
        const double f0 = mesh.values[t[0]], f1 = mesh.values[t[1]], f2 = mesh.values[t[2]];
#if defined(ATMAP_MAPS_SSE2)
        const __m128d x2 = _mm_set1_pd(v[2].x), va1 = _mm_set1_pd(a1), va2 = _mm_set1_pd(a2);
        const __m128d vdet = _mm_set1_pd(det), one = _mm_set1_pd(1.0), edge = _mm_set1_pd(EDGE);
        const __m128d vf0 = _mm_set1_pd(f0), vf1 = _mm_set1_pd(f1), vf2 = _mm_set1_pd(f2);
        // No value can be NaN where l1 and l2 are at most `most` and the
        // values finite: |l3| <= 1 + 2 most, and the sum of the products
        // stays far below overflow (NaN or infinity fail the comparison).
        const bool finite =
            (1.0 + 2.0 * c.most) * (std::abs(f0) + std::abs(f1) + std::abs(f2)) < 1e300;
#endif
        for (size_t r = c.first; r < c.first + c.count; ++r) {
            const Span& span = covered.spans[r];
            const int k = span.k, hi = span.hi;
            auto out = sink.row(k);
            const double py = k + 0.5;
            const double c1 = b1 * (py - v[2].y), c2 = b2 * (py - v[2].y);
            int i = span.lo;
#if defined(ATMAP_MAPS_SSE2)
            // Two pixels at a time, each lane the scalar loop's operations in
            // its order (no fused or reordered arithmetic), so the same bits;
            // l1 and l2 taken from the weights where they were kept. Between
            // lo and hi the narrowed tests pass (each moves one way along the
            // row; a NaN passes them below too), so only l3's, where it was
            // not narrowed, is left to each pixel.
            const auto pairs = [&](auto test3, auto weighed, auto maybe_nan) {
                const double* w = nullptr;
                if constexpr (decltype(weighed)::value) w = covered.weights.data() + 4 * span.at;
                const __m128d vc1 = _mm_set1_pd(c1), vc2 = _mm_set1_pd(c2), two = _mm_set1_pd(2.0);
                // `inside`: 3, or 1 for the row's last pixel alone.
                const auto pair = [&](__m128d px, int inside) {
                    __m128d w1, w2;
                    if constexpr (decltype(weighed)::value) {
                        w1 = _mm_loadu_pd(w);
                        w2 = _mm_loadu_pd(w + 2);
                        w += 4;
                    } else {
                        const __m128d d = _mm_sub_pd(px, x2);
                        w1 = weight_pair(va1, d, vc1, vdet);
                        w2 = weight_pair(va2, d, vc2, vdet);
                    }
                    const __m128d w3 = _mm_sub_pd(_mm_sub_pd(one, w1), w2);
                    int passed = inside;
                    if constexpr (decltype(test3)::value) {
                        passed &= _mm_movemask_pd(_mm_cmpnlt_pd(w3, edge));  // "not less": NaN passes, as below
                        if (passed == 0) return;
                    }
                    out.two(i, _mm_add_pd(_mm_add_pd(_mm_mul_pd(w1, vf0), _mm_mul_pd(w2, vf1)), _mm_mul_pd(w3, vf2)),
                            passed, maybe_nan);
                };
                __m128d px = _mm_set_pd(i + 1.5, i + 0.5);
                for (; i < hi; i += 2, px = _mm_add_pd(px, two)) pair(px, 3);
                if (i == hi) {
                    pair(px, 1);
                    ++i;
                }
            };
            const auto tested = [&](auto test3) {
                if (!covered.weighed) pairs(test3, std::false_type{}, std::true_type{});
                else if (finite) pairs(test3, std::true_type{}, std::false_type{});
                else pairs(test3, std::true_type{}, std::true_type{});
            };
            if (c.test3) tested(std::true_type{});
            else tested(std::false_type{});
#endif
            for (; i <= hi; ++i) {
                const double px = i + 0.5;
                const double w1 = (a1 * (px - v[2].x) + c1) / det;
                const double w2 = (a2 * (px - v[2].x) + c2) / det;
                const double w3 = 1.0 - w1 - w2;
                if (w1 < EDGE || w2 < EDGE || w3 < EDGE) continue;
                out.one(i, w1 * f0 + w2 * f1 + w3 * f2);
            }
        }
    }
}

namespace rasterising {
// A sink that calls pixel(i, k, value) for each pixel.
template <class Pixel>
struct EachPixel {
    struct Row {
        const Pixel& pixel;
        int k;
        void one(int i, double value) const { pixel(i, k, value); }
#if defined(ATMAP_MAPS_SSE2)
        template <class MaybeNan>
        void two(int i, __m128d values, int passed, MaybeNan) const {
            double lanes[2];
            _mm_storeu_pd(lanes, values);
            if (passed & 1) pixel(i, k, lanes[0]);
            if (passed & 2) pixel(i + 1, k, lanes[1]);
        }
#endif
    };
    const Pixel& pixel;
    Row row(int k) const { return {pixel, k}; }
};
}  // namespace rasterising

// rasterise_into with pixel(i, k, value) called for each pixel.
template <class Pixel>
void rasterise_each(const Mesh& mesh, const PixelGrid& g, const Pixel& pixel) {
    rasterising::EachPixel<Pixel> each{pixel};
    rasterise_into(mesh, g, each);
}

}  // namespace atmap::maps
