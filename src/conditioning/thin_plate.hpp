// Thin-plate spline interpolation over scattered points of a plane: the
// smoothest surface (least bending energy) through the values at the
// points, a sum of r^2 log r about each point plus a plane. It reproduces
// any plane exactly, needs no triangulation and extrapolates gently, which
// is why both the repair of a bad lead (from the good leads around it) and
// the smooth maps use it. The interpolant is linear in the values, so the
// weights of one place serve every row of a recording.
//
// Solved directly (LU with partial pivoting): a layout has at most 64
// points, so the system is at most 67 x 67.
#pragma once

#include <optional>
#include <span>
#include <vector>

namespace atmap::conditioning {

struct Point2 {
    double x = 0.0, y = 0.0;
};

class ThinPlate {
public:
    // The spline's system for these points; none when they cannot carry one
    // (fewer than three, all on one line, two at one place).
    static std::optional<ThinPlate> fit(std::span<const Point2> points);

    // The weight of each point's value in the interpolant at `p`: f(p) = sum w_i v_i.
    std::vector<double> weights(Point2 p) const;

    // The interpolant of `values` (one per point), ready to evaluate anywhere.
    class Surface {
    public:
        double operator()(Point2 p) const;

    private:
        friend class ThinPlate;
        std::vector<Point2> points_;        // as the plate's, normalised
        double cx_ = 0.0, cy_ = 0.0, scale_ = 1.0;
        std::vector<double> coefficients_;  // one per point, then the plane's three
    };
    Surface surface(std::span<const double> values) const;

private:
    std::vector<double> solve(std::vector<double> rhs) const;
    Point2 normalised(Point2 p) const;

    std::vector<Point2> points_;  // normalised to about the unit square
    double cx_ = 0.0, cy_ = 0.0, scale_ = 1.0;
    std::vector<double> lu_;  // (n + 3)^2, row by row
    std::vector<int> pivot_;
};

}  // namespace atmap::conditioning
