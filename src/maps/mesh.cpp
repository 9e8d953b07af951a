// Qhull's reentrant C library computes the Delaunay triangulation: the
// options d (Delaunay), Qt (triangulated output, so cocircular points give
// triangles), Qbb (scale the paraboloid), Qc and Qz (robust for cocircular
// input). Its messages go to /dev/null: a degenerate input is not an error
// here, it only yields no triangles.
#include "maps/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "conditioning/thin_plate.hpp"

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace atmap::maps {

std::vector<std::array<int, 3>> delaunay(const std::vector<Point>& points) {
    std::vector<std::array<int, 3>> triangles;
    if (points.size() < 3) return triangles;
    std::vector<coordT> coords;
    for (const Point& p : points) {
        coords.push_back(p.x);
        coords.push_back(p.y);
    }
    std::FILE* devnull = std::fopen("/dev/null", "w");
    qhT qh_storage;
    qhT* qh = &qh_storage;
    qh_zero(qh, devnull);
    char options[] = "qhull d Qt Qbb Qc Qz";
    const int exitcode = qh_new_qhull(qh, 2, static_cast<int>(points.size()), coords.data(), False, options,
                                      nullptr, devnull);
    if (exitcode == 0) {
        facetT* facet;
        FORALLfacets {
            if (facet->upperdelaunay) continue;
            std::array<int, 3> t{};
            int n = 0;
            vertexT* vertex;
            vertexT** vertexp;
            FOREACHvertex_(facet->vertices) {
                if (n < 3) t[n] = qh_pointid(qh, vertex->point);
                ++n;
            }
            if (n == 3) triangles.push_back(t);
        }
    }
    qh_freeqhull(qh, !qh_ALL);
    int curlong = 0, totlong = 0;
    qh_memfreeshort(qh, &curlong, &totlong);
    if (devnull) std::fclose(devnull);
    // The point at infinity that Qz adds is not one of ours.
    std::erase_if(triangles, [&](const auto& t) {
        return std::any_of(t.begin(), t.end(), [&](int i) { return i < 0 || i >= static_cast<int>(points.size()); });
    });
    return triangles;
}

Mesh make_mesh(std::vector<Point> points, std::vector<double> values) {
    // A recording's maps mostly share their electrodes: the triangulation of
    // the same points (bit for bit) is taken again from the last one made on
    // this thread, not computed again by Qhull.
    thread_local std::vector<Point> last_points;
    thread_local std::vector<std::array<int, 3>> last_triangles;
    const bool same = last_points.size() == points.size() &&
                      (points.empty() || std::memcmp(last_points.data(), points.data(), points.size() * sizeof(Point)) == 0);
    if (!same) {
        std::vector<Point> copy = points;  // both made before either is replaced: a failure leaves the pair matched
        std::vector<std::array<int, 3>> triangles = delaunay(points);
        last_points = std::move(copy);
        last_triangles = std::move(triangles);
    }
    Mesh m;
    m.triangles = last_triangles;
    m.points = std::move(points);
    m.values = std::move(values);
    return m;
}

bool parse_interpolation(std::string_view text, Interpolation& interpolation) {
    if (text == "linear") interpolation = Interpolation::Linear;
    else if (text == "cubic") interpolation = Interpolation::Cubic;
    else return false;
    return true;
}

Mesh smooth_mesh(const Mesh& mesh, int steps) {
    std::vector<conditioning::Point2> at;
    for (const Point& p : mesh.points) at.push_back({p.x, p.y});
    const std::optional<conditioning::ThinPlate> plate = conditioning::ThinPlate::fit(at);
    if (!plate || mesh.triangles.empty() || steps < 2) return mesh;
    const conditioning::ThinPlate::Surface surface = plate->surface(mesh.values);
    Mesh out;
    // A vertex on an edge is shared by the two triangles of that edge: it is
    // made once, keyed by the edge's ends and its step along it, so that
    // both triangles' isochrones meet there.
    std::map<std::array<int, 3>, int> made;
    const auto vertex = [&](int triangle, int i, int j) {
        const std::array<int, 3>& t = mesh.triangles[static_cast<size_t>(triangle)];
        const int n = steps;
        std::array<int, 3> key{};
        if (i == 0 && j == 0) key = {t[0], -1, 0};
        else if (i == n) key = {t[1], -1, 0};
        else if (j == n) key = {t[2], -1, 0};
        else if (j == 0) key = t[0] < t[1] ? std::array<int, 3>{t[0], t[1], i} : std::array<int, 3>{t[1], t[0], n - i};
        else if (i == 0) key = t[0] < t[2] ? std::array<int, 3>{t[0], t[2], j} : std::array<int, 3>{t[2], t[0], n - j};
        else if (i + j == n) key = t[1] < t[2] ? std::array<int, 3>{t[1], t[2], j} : std::array<int, 3>{t[2], t[1], i};
        else key = {-2 - triangle, i, j};  // inside: its own triangle's
        if (const auto it = made.find(key); it != made.end()) return it->second;
        const Point& a = mesh.points[t[0]];
        const Point& b = mesh.points[t[1]];
        const Point& c = mesh.points[t[2]];
        const double u = static_cast<double>(i) / n, v = static_cast<double>(j) / n;
        const Point p{a.x + u * (b.x - a.x) + v * (c.x - a.x), a.y + u * (b.y - a.y) + v * (c.y - a.y)};
        const bool corner = key[1] == -1;
        out.points.push_back(p);
        // The electrodes keep their own values, not the spline's rounding of them.
        out.values.push_back(corner ? mesh.values[key[0]] : surface({p.x, p.y}));
        const int index = static_cast<int>(out.points.size()) - 1;
        made.emplace(key, index);
        return index;
    };
    for (int t = 0; t < static_cast<int>(mesh.triangles.size()); ++t)
        for (int i = 0; i < steps; ++i)
            for (int j = 0; i + j < steps; ++j) {
                out.triangles.push_back({vertex(t, i, j), vertex(t, i + 1, j), vertex(t, i, j + 1)});
                if (i + j + 2 <= steps)
                    out.triangles.push_back({vertex(t, i + 1, j), vertex(t, i + 1, j + 1), vertex(t, i, j + 1)});
            }
    return out;
}

double fitting_step(double span, double step, int most) {
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(span)) return 0.0;
    // Ends: a finite span / most is reached long before the step overflows.
    while (span / step > most) step *= 2.0;
    return step;
}

std::vector<Segment> isochrones(const Mesh& mesh, double step) {
    std::vector<Segment> out;
    if (mesh.values.empty()) return out;
    const auto [min, max] = std::minmax_element(mesh.values.begin(), mesh.values.end());
    step = fitting_step(*max - *min, step);
    if (step == 0.0) return out;
    for (const auto& t : mesh.triangles) {
        const double lo = std::min({mesh.values[t[0]], mesh.values[t[1]], mesh.values[t[2]]});
        const double hi = std::max({mesh.values[t[0]], mesh.values[t[1]], mesh.values[t[2]]});
        // Counted as well: far from zero, adding the step may not move the level.
        int tried = 0;
        for (double level = std::floor(lo / step) * step; level <= hi && tried < MAX_LEVELS + 3;
             level += step, ++tried) {
            if (level <= lo || level >= hi) continue;
            // A vertex at the level counts as above it, so a line through
            // vertices is drawn once, by the triangles on its lower side.
            Point ends[2];
            int n = 0;
            for (int e = 0; e < 3 && n < 2; ++e) {
                const int i = t[e], j = t[(e + 1) % 3];
                const double vi = mesh.values[i], vj = mesh.values[j];
                if ((vi < level) == (vj < level)) continue;
                const double f = (level - vi) / (vj - vi);
                ends[n++] = {mesh.points[i].x + f * (mesh.points[j].x - mesh.points[i].x),
                             mesh.points[i].y + f * (mesh.points[j].y - mesh.points[i].y)};
            }
            if (n == 2) out.push_back({ends[0], ends[1], level});
        }
    }
    return out;
}

namespace rasterising {

namespace {

// Every span's l1 and l2, pair by pair, as rasterise_into computes them.
void weigh(Coverage& out) {
    out.weighed = false;
    out.weights.clear();
#if defined(ATMAP_MAPS_SSE2)
    size_t pairs = 0;
    for (Span& s : out.spans) {
        s.at = pairs;
        pairs += static_cast<size_t>(s.hi - s.lo) / 2 + 1;
    }
    if (pairs * 4 * sizeof(double) > WEIGHTS_MOST) return;
    out.weights.resize(pairs * 4);
    for (Covered& c : out.triangles) {
        const Point* v = c.p.v;
        const double det = c.p.det;
        const double a1 = v[1].y - v[2].y, b1 = v[2].x - v[1].x;
        const double a2 = v[2].y - v[0].y, b2 = v[0].x - v[2].x;
        const __m128d x2 = _mm_set1_pd(v[2].x), va1 = _mm_set1_pd(a1), va2 = _mm_set1_pd(a2);
        const __m128d vdet = _mm_set1_pd(det), two = _mm_set1_pd(2.0);
        // The largest magnitude, and whether any was NaN, lane by lane.
        const __m128d sign = _mm_set1_pd(-0.0);
        __m128d most = _mm_setzero_pd(), nan = _mm_setzero_pd();
        for (size_t r = c.first; r < c.first + c.count; ++r) {
            const Span& s = out.spans[r];
            const double py = s.k + 0.5;
            const double c1 = b1 * (py - v[2].y), c2 = b2 * (py - v[2].y);
            const __m128d vc1 = _mm_set1_pd(c1), vc2 = _mm_set1_pd(c2);
            double* w = out.weights.data() + 4 * s.at;
            __m128d px = _mm_set_pd(s.lo + 1.5, s.lo + 0.5);
            for (int i = s.lo; i <= s.hi; i += 2, px = _mm_add_pd(px, two), w += 4) {
                const __m128d d = _mm_sub_pd(px, x2);
                const __m128d w1 = weight_pair(va1, d, vc1, vdet);
                const __m128d w2 = weight_pair(va2, d, vc2, vdet);
                _mm_storeu_pd(w, w1);
                _mm_storeu_pd(w + 2, w2);
                most = _mm_max_pd(_mm_max_pd(most, _mm_andnot_pd(sign, w1)), _mm_andnot_pd(sign, w2));
                nan = _mm_or_pd(nan, _mm_or_pd(_mm_cmpunord_pd(w1, w1), _mm_cmpunord_pd(w2, w2)));
            }
        }
        double lanes[2];
        _mm_storeu_pd(lanes, most);
        c.most = _mm_movemask_pd(nan) != 0 ? INFINITY : std::max(lanes[0], lanes[1]);
    }
    out.weighed = true;
#endif
}

void cover(const Mesh& mesh, const PixelGrid& g, Coverage& out) {
    out.triangles.clear();
    out.spans.clear();
    for (size_t n = 0; n < mesh.triangles.size(); ++n) {
        const PixelTriangle p = pixel_triangle(mesh, g, mesh.triangles[n]);
        if (p.det == 0.0) continue;
        const Point* v = p.v;
        const double det = p.det;
        const double a1 = v[1].y - v[2].y, b1 = v[2].x - v[1].x;
        const double a2 = v[2].y - v[0].y, b2 = v[0].x - v[2].x;
        // Along a row, l1 and l2 as computed below move one way each (every
        // rounding step is monotonic): up where a/det > 0. l3 = 1 - l1 - l2
        // does too when they move the same way. A row is tested only
        // between the columns where those tests change, found exactly.
        const int up1 = (a1 > 0.0) == (det > 0.0) ? 1 : -1, up2 = (a2 > 0.0) == (det > 0.0) ? 1 : -1;
        const bool flat1 = a1 == 0.0, flat2 = a2 == 0.0;
        const int up3 = (flat1 || up1 > 0) && (flat2 || up2 > 0) ? -1 : (flat1 || up1 < 0) && (flat2 || up2 < 0) ? 1 : 0;
        const bool test3 = up3 == 0 || a1 + a2 == 0.0;
        const size_t first = out.spans.size();
        for (int k = p.k0; k <= p.k1; ++k) {
            const double py = k + 0.5;
            const double c1 = b1 * (py - v[2].y), c2 = b2 * (py - v[2].y);
            const auto l1 = [&](int i) { return (a1 * ((i + 0.5) - v[2].x) + c1) / det; };
            const auto l2 = [&](int i) { return (a2 * ((i + 0.5) - v[2].x) + c2) / det; };
            const auto l3 = [&](int i) { return 1.0 - l1(i) - l2(i); };
            int lo = p.i0, hi = p.i1;
            const auto narrow = [&](bool flat, int up, double a, double c, double level, const auto& l) {
                if (flat || lo > hi) return;
                const int guess = guess_column(v[2].x + (level * det - c) / a, lo, hi);
                const auto passes = [&](int i) { return l(i) >= EDGE; };
                if (up > 0) lo = first_passing(lo, hi, guess, passes);
                else hi = last_passing(lo, hi, guess, passes);
            };
            narrow(flat1, up1, a1, c1, EDGE, l1);
            narrow(flat2, up2, a2, c2, EDGE, l2);
            narrow(test3, up3, a1 + a2, c1 + c2, 1.0 - EDGE, l3);
            if (lo > hi) continue;
            // A flat test has one outcome along the whole row.
            if ((flat1 && l1(lo) < EDGE) || (flat2 && l2(lo) < EDGE)) continue;
            out.spans.push_back({k, lo, hi, 0});
        }
        if (out.spans.size() > first)
            out.triangles.push_back({static_cast<int>(n), p, test3, first, out.spans.size() - first, INFINITY});
    }
    weigh(out);
}

bool same_bits(const void* a, const void* b, size_t size) { return size == 0 || std::memcmp(a, b, size) == 0; }

}  // namespace

const Coverage& coverage(const Mesh& mesh, const PixelGrid& g) {
    struct Kept {
        std::vector<Point> points;
        std::vector<std::array<int, 3>> triangles;
        PixelGrid grid;
        Coverage coverage;
        bool same(const Mesh& mesh, const PixelGrid& g) const {
            return points.size() == mesh.points.size() && triangles.size() == mesh.triangles.size() &&
                   same_bits(points.data(), mesh.points.data(), mesh.points.size() * sizeof(Point)) &&
                   same_bits(triangles.data(), mesh.triangles.data(), mesh.triangles.size() * sizeof(std::array<int, 3>)) &&
                   grid.width == g.width && grid.height == g.height && same_bits(&grid.x0, &g.x0, sizeof g.x0) &&
                   same_bits(&grid.y0, &g.y0, sizeof g.y0) && same_bits(&grid.dx, &g.dx, sizeof g.dx) &&
                   same_bits(&grid.dy, &g.dy, sizeof g.dy);
        }
    };
    constexpr size_t MOST_KEPT = 4;
    thread_local std::vector<std::unique_ptr<Kept>> kept;  // the last used last
    for (size_t n = 0; n < kept.size(); ++n)
        if (kept[n]->same(mesh, g)) {
            std::rotate(kept.begin() + static_cast<ptrdiff_t>(n), kept.begin() + static_cast<ptrdiff_t>(n) + 1, kept.end());
            return kept.back()->coverage;
        }
    auto made = std::make_unique<Kept>();
    made->points = mesh.points;
    made->triangles = mesh.triangles;
    made->grid = g;
    cover(mesh, g, made->coverage);
    kept.push_back(std::move(made));
    // The oldest go first, until few enough whose weights fit.
    const auto weights = [&] {
        size_t bytes = 0;
        for (const auto& k : kept) bytes += k->coverage.weights.size() * sizeof(double);
        return bytes;
    };
    while (kept.size() > 1 && (kept.size() > MOST_KEPT || weights() > WEIGHTS_MOST)) kept.erase(kept.begin());
    return kept.back()->coverage;
}

}  // namespace rasterising

std::vector<double> rasterise(const Mesh& mesh, const PixelGrid& g) {
    std::vector<double> out(static_cast<size_t>(g.width) * static_cast<size_t>(g.height),
                            std::numeric_limits<double>::quiet_NaN());
    rasterise_each(mesh, g, [&](int i, int k, double v) {
        out[static_cast<size_t>(k) * static_cast<size_t>(g.width) + static_cast<size_t>(i)] = v;
    });
    return out;
}

}  // namespace atmap::maps
