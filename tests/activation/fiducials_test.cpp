// Fiducials on a hand-built beat whose RMS crossings are known: every lead
// carries the same piecewise-linear QRS and T wave, scaled and signed its own
// way, on its own offset and straight-line drift, with a little noise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "activation/fiducials.hpp"

namespace atmap::activation {
namespace {

// Piecewise linear through (x, y) points, 0 outside them.
double linear(double t, const std::vector<std::pair<double, double>>& points) {
    if (t <= points.front().first || t >= points.back().first) return 0.0;
    for (size_t i = 1; i < points.size(); ++i)
        if (t <= points[i].first) {
            const auto [x0, y0] = points[i - 1];
            const auto [x1, y1] = points[i];
            return y0 + (y1 - y0) * (t - x0) / (x1 - x0);
        }
    return 0.0;
}

// The shape's 5 % crossings: QRS rising from 0 at -40 to 1 at -20, so 5 %
// at -39; falling from 1 at 30 to 0 at 50, so 5 % at 49. The T wave peaks
// at 250 and falls to 0 at 400, so 10 % of its peak at 385.
const std::vector<std::pair<double, double>> QRS = {{-40, 0}, {-20, 1}, {0, -0.6}, {30, 1}, {50, 0}};
const std::vector<std::pair<double, double>> T = {{140, 0}, {250, 0.3}, {400, 0}};

TEST(Fiducials, OnsetEndAndTEndOfAHandBuiltBeat) {
    auto st = make_state();
    RecordingState& rec = st->recording;
    const int beats[] = {3000, 3850, 4700};
    uint32_t noise = 99;
    for (int lead = 1; lead <= LEADS; ++lead) {
        const double gain = (lead % 3 == 0 ? -1.0 : 1.0) * (600.0 + 13.0 * lead);
        const double offset = 40.0 * lead - 1200.0, drift = 0.01 * (lead - 32);  // units per ms
        for (int row = 2000; row <= 6000; ++row) {
            double v = offset + drift * row;
            for (const int t : beats) v += gain * (linear(row - t, QRS) + linear(row - t, T));
            noise = noise * 1664525u + 1013904223u;
            v += 10.0 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
            rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row) = static_cast<int16_t>(std::lround(v));
        }
    }
    const Fiducials f = beat_fiducials(rec, beats[1], beats[2]);
    ASSERT_TRUE(f.qrs_onset && f.qrs_end && f.t_end);
    EXPECT_NEAR(*f.qrs_onset, -39.0, 0.5);
    EXPECT_NEAR(*f.qrs_end, 49.0, 0.5);
    EXPECT_NEAR(*f.t_end, 385.0, 2.0);
    // The last beat has no next one: its baseline is its own level, which the drift leaves sloping.
    const Fiducials last = beat_fiducials(rec, beats[2], std::nullopt);
    ASSERT_TRUE(last.qrs_onset && last.qrs_end);
    EXPECT_NEAR(*last.qrs_onset, -39.0, 1.0);
    // A recording without a beat's waves: no QRS to find, nothing claimed.
    auto empty = make_state();
    const Fiducials none = beat_fiducials(empty->recording, 3000, 3850);
    EXPECT_FALSE(none.qrs_onset || none.qrs_end || none.t_end);
}

}  // namespace
}  // namespace atmap::activation
