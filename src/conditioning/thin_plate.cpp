#include "conditioning/thin_plate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace atmap::conditioning {

namespace {

// r^2 log r, written with r^2 (no square root): 0 at the point itself.
double kernel(double dx, double dy) {
    const double r2 = dx * dx + dy * dy;
    return r2 > 0.0 ? 0.5 * r2 * std::log(r2) : 0.0;
}

// The kernel at each point, then 1, x, y: the row of the system at `p`.
std::vector<double> basis(const std::vector<Point2>& points, Point2 p) {
    std::vector<double> b(points.size() + 3);
    for (size_t i = 0; i < points.size(); ++i) b[i] = kernel(p.x - points[i].x, p.y - points[i].y);
    b[points.size()] = 1.0;
    b[points.size() + 1] = p.x;
    b[points.size() + 2] = p.y;
    return b;
}

}  // namespace

std::optional<ThinPlate> ThinPlate::fit(std::span<const Point2> points) {
    const size_t n = points.size();
    if (n < 3) return std::nullopt;
    ThinPlate t;
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const Point2& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    t.cx_ = (x0 + x1) / 2.0;
    t.cy_ = (y0 + y1) / 2.0;
    t.scale_ = std::max(x1 - x0, y1 - y0);
    if (!(t.scale_ > 0.0)) return std::nullopt;
    for (const Point2& p : points) t.points_.push_back(t.normalised(p));

    // [K P; P' 0], K the kernel between the points, P their rows 1, x, y.
    const size_t m = n + 3;
    std::vector<double>& a = t.lu_;
    a.assign(m * m, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const std::vector<double> row = basis(t.points_, t.points_[i]);
        for (size_t j = 0; j < m; ++j) {
            a[i * m + j] = row[j];
            if (j >= n) a[j * m + i] = row[j];
        }
    }
    // LU with partial pivoting; a pivot this small against the matrix means
    // the points leave the plane undetermined (collinear, or coincident).
    double largest = 0.0;
    for (const double v : a) largest = std::max(largest, std::abs(v));
    const double tiny = largest * 1e-12;
    t.pivot_.resize(m);
    for (size_t k = 0; k < m; ++k) {
        size_t best = k;
        for (size_t i = k + 1; i < m; ++i)
            if (std::abs(a[i * m + k]) > std::abs(a[best * m + k])) best = i;
        if (!(std::abs(a[best * m + k]) > tiny)) return std::nullopt;
        t.pivot_[k] = static_cast<int>(best);
        if (best != k)
            for (size_t j = 0; j < m; ++j) std::swap(a[k * m + j], a[best * m + j]);
        for (size_t i = k + 1; i < m; ++i) {
            const double f = a[i * m + k] / a[k * m + k];
            a[i * m + k] = f;
            for (size_t j = k + 1; j < m; ++j) a[i * m + j] -= f * a[k * m + j];
        }
    }
    return t;
}

Point2 ThinPlate::normalised(Point2 p) const { return {(p.x - cx_) / scale_, (p.y - cy_) / scale_}; }

std::vector<double> ThinPlate::solve(std::vector<double> b) const {
    const size_t m = b.size();
    for (size_t k = 0; k < m; ++k) std::swap(b[k], b[static_cast<size_t>(pivot_[k])]);
    for (size_t i = 0; i < m; ++i)
        for (size_t j = 0; j < i; ++j) b[i] -= lu_[i * m + j] * b[j];
    for (size_t i = m; i-- > 0;) {
        for (size_t j = i + 1; j < m; ++j) b[i] -= lu_[i * m + j] * b[j];
        b[i] /= lu_[i * m + i];
    }
    return b;
}

std::vector<double> ThinPlate::weights(Point2 p) const {
    // The system is symmetric, so the weights of the values at p solve it
    // with p's row on the right.
    std::vector<double> w = solve(basis(points_, normalised(p)));
    w.resize(points_.size());
    return w;
}

ThinPlate::Surface ThinPlate::surface(std::span<const double> values) const {
    std::vector<double> rhs(points_.size() + 3, 0.0);
    std::copy_n(values.begin(), std::min(values.size(), points_.size()), rhs.begin());
    Surface s;
    s.points_ = points_;
    s.cx_ = cx_;
    s.cy_ = cy_;
    s.scale_ = scale_;
    s.coefficients_ = solve(std::move(rhs));
    return s;
}

double ThinPlate::Surface::operator()(Point2 p) const {
    const Point2 q{(p.x - cx_) / scale_, (p.y - cy_) / scale_};
    const std::vector<double> b = basis(points_, q);
    double v = 0.0;
    for (size_t i = 0; i < b.size(); ++i) v += coefficients_[i] * b[i];
    return v;
}

}  // namespace atmap::conditioning
