// A field over scattered electrodes: the Delaunay triangulation of their
// positions (Qhull), a linear interpolation inside each triangle, and the
// isochrones of that piecewise-linear field, which are straight segments
// across the triangles that a level crosses. Outside the triangles (the
// convex hull of the positions) there is no value. A smooth field is the
// same mesh made finer, its new vertices on the thin-plate spline through
// the electrodes' values.
#pragma once

#include <array>
#include <string_view>
#include <vector>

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

}  // namespace atmap::maps
