#include "conditioning/repair.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "conditioning/thin_plate.hpp"

namespace atmap::conditioning {
namespace {

// A lab's own layout, by hand: two panels of irregularly placed leads.
Places hand_built() {
    Places p{};
    for (int j = 0; j < LEADS; ++j) {
        const int panel = j < 40 ? 0 : 1;
        const int k = panel == 0 ? j : j - 40;
        p[j] = {static_cast<double>((k * 7) % 9) + 0.3 * (k % 4), static_cast<double>(k / 9) * 1.7 + 0.2 * (k % 3),
                panel};
    }
    return p;
}

// The value of a field linear in the place, different at every row (and
// panel), in whole units at whole-number places.
int16_t linear_field(const Place& p, int row) {
    const double a = 40.0 * std::sin(row / 50.0), b = (row % 17) - 8.0, c = 3.0 - (row % 5);
    return static_cast<int16_t>(std::lround(a + b * p.x + c * p.y + 100.0 * p.panel));
}

TEST(Repair, ALinearFieldIsRebuiltExactly) {
    Places places = hand_built();
    for (Place& p : places) p = {std::round(p.x * 10.0), std::round(p.y * 10.0), p.panel};
    auto rec = std::make_unique<RecordingState>();
    for (int row = 1; row <= RECORDED_ROWS; ++row)
        for (int j = 0; j < LEADS; ++j) rec->SAMPLES(j + 1 + LEAD_CHANNEL_OFFSET, row) = linear_field(places[j], row);
    BadLeads bad{};
    // Inside a panel, on its edge, at its corner, and in the other panel;
    // their own signals were lost (held flat) before the repair.
    for (const int lead : {5, 9, 1, 40, 41, 64}) {
        bad[lead - 1] = BadCause::Flat;
        for (int row = 1; row <= RECORDED_ROWS; ++row) rec->SAMPLES(lead + LEAD_CHANNEL_OFFSET, row) = -120;
    }
    const Repaired repaired = repair(*rec, bad, places);
    for (int j = 0; j < LEADS; ++j) {
        EXPECT_EQ(repaired[j], bad[j] != BadCause::None) << "lead " << j + 1;
        for (int row = 1; row <= RECORDED_ROWS; row += 97)
            ASSERT_EQ(rec->SAMPLES(j + 1 + LEAD_CHANNEL_OFFSET, row), linear_field(places[j], row))
                << "lead " << j + 1 << " row " << row;
    }
}

// A panel whose good leads cannot carry a plane (all on one line) leaves
// its bad lead as it was, unrepaired.
TEST(Repair, TooFewGoodLeadsLeaveTheLeadAsItIs) {
    Places places = grid_places();
    for (int j = 0; j < LEADS; ++j) places[j].panel = j < 3 ? 1 : 0;  // leads 1..3: a panel on one row
    auto rec = std::make_unique<RecordingState>();
    for (int row = 1; row <= RECORDED_ROWS; ++row) rec->SAMPLES(1 + LEAD_CHANNEL_OFFSET, row) = 77;
    BadLeads bad{};
    bad[0] = BadCause::Noisy;
    EXPECT_FALSE(repair(*rec, bad, places)[0]);
    EXPECT_EQ(rec->SAMPLES(1 + LEAD_CHANNEL_OFFSET, 500), 77);
}

// Sharp complexes of one shape, each lead's at its own instant (a front
// crossing the grid, 5 ms a column and 3 a row) and of its own size: the
// rebuilt lead falls steepest where the front crosses its place. Summed
// row by row, the neighbours' downstrokes would put it on the largest.
TEST(Repair, ASharpComplexFallsWhereTheFrontCrossesTheLead) {
    const Places places = grid_places();
    constexpr int BEATS[] = {900, 1700, 2600};
    auto instant = [&](int j) { return 20.0 + 5.0 * places[j].x + 3.0 * places[j].y; };
    auto size = [](int j) { return 400.0 + 110.0 * ((j * 7) % 11); };
    auto rec = std::make_unique<RecordingState>();
    for (int j = 0; j < LEADS; ++j)
        for (int row = 1; row <= RECORDED_ROWS; ++row) {
            double v = 0.0;
            for (const int beat : BEATS) {
                const double t = (row - beat - instant(j)) / 3.0;  // odd, steepest fall at t = 0
                v -= size(j) * t * std::exp(0.5 * (1.0 - t * t));
            }
            rec->SAMPLES(j + 1 + LEAD_CHANNEL_OFFSET, row) = static_cast<int16_t>(std::lround(v));
        }
    BadLeads bad{};
    for (const int lead : {28, 1, 60}) bad[lead - 1] = BadCause::Noisy;  // inside, corner, edge
    repair(*rec, bad, places);
    for (const int lead : {28, 1, 60})
        for (const int beat : BEATS) {
            // The steepest five-point fall near the beat, refined by a parabola.
            auto d = [&](int row) {
                auto x = [&](int r) { return static_cast<double>(rec->SAMPLES(lead + LEAD_CHANNEL_OFFSET, r)); };
                return 2.0 * x(row + 1) + x(row + 2) - 2.0 * x(row - 1) - x(row - 2);
            };
            int at = beat;
            for (int row = beat; row <= beat + 80; ++row)
                if (d(row) < d(at)) at = row;
            const double a = d(at - 1), b = d(at), c = d(at + 1);
            const double fall = at + 0.5 * (a - c) / (a - 2.0 * b + c);
            EXPECT_NEAR(fall - beat, instant(lead - 1), 0.25) << "lead " << lead << " beat " << beat;
        }
}

TEST(ThinPlate, PassesThroughItsPointsAndReproducesPlanes) {
    const Point2 points[] = {{0, 0}, {3, 0.5}, {1, 2}, {4, 3}, {-1, 4}, {2, 5.5}, {5, -1}};
    const auto plate = ThinPlate::fit(points);
    ASSERT_TRUE(plate);
    const double bumpy[] = {1, -2, 5, 0.5, 3, -1, 2};
    const auto surface = plate->surface(bumpy);
    for (size_t i = 0; i < std::size(points); ++i) EXPECT_NEAR(surface(points[i]), bumpy[i], 1e-9);
    double plane[std::size(points)];
    for (size_t i = 0; i < std::size(points); ++i) plane[i] = 2.0 - 0.5 * points[i].x + 1.25 * points[i].y;
    const auto flat = plate->surface(plane);
    for (const Point2 p : {Point2{2.5, 2.5}, Point2{-3, 7}, Point2{10, -4}})
        EXPECT_NEAR(flat(p), 2.0 - 0.5 * p.x + 1.25 * p.y, 1e-9);
    // The weights give the same interpolant.
    const std::vector<double> w = plate->weights({2.5, 2.5});
    double v = 0.0;
    for (size_t i = 0; i < w.size(); ++i) v += w[i] * bumpy[i];
    EXPECT_NEAR(v, surface({2.5, 2.5}), 1e-9);
}

TEST(ThinPlate, RefusesPointsThatCannotCarryIt) {
    const Point2 line[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const Point2 two[] = {{0, 0}, {1, 0}};
    const Point2 same[] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}};
    EXPECT_FALSE(ThinPlate::fit(line));
    EXPECT_FALSE(ThinPlate::fit(two));
    EXPECT_FALSE(ThinPlate::fit(same));
}

}  // namespace
}  // namespace atmap::conditioning
