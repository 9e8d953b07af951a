// Sub-millisecond activation: the fit finds a parabola's minimum exactly,
// and on a clean recording with sub-millisecond truth it lands far closer
// to the true instants than the integer times do.
#include <gtest/gtest.h>

#include <cmath>

#include "activation/beat_table.hpp"
#include "activation/fractional.hpp"
#include "recording/synthetic.hpp"
#include "support/fixtures.hpp"

namespace atmap {
namespace {

TEST(Fractional, ParabolaMinimumFoundExactly) {
    for (int half = 1; half <= 4; ++half)
        for (double minimum : {-0.45, -0.2, 0.0, 0.3, 0.5}) {
            double d[9];
            for (int u = -half; u <= half; ++u) d[u + half] = 7.0 * (u - minimum) * (u - minimum) - 300.0;
            EXPECT_NEAR(activation::parabola_offset(d, half, half), minimum, 1e-12) << half;
        }
    const double flat[5] = {1, 1, 1, 1, 1};
    const double peak[5] = {0, 1, 2, 1, 0};
    const double far[3] = {100.0, 0.0, -99.0};  // vertex far outside: clamped
    EXPECT_EQ(activation::parabola_offset(flat, 2, 2), 0.0);
    EXPECT_EQ(activation::parabola_offset(peak, 2, 2), 0.0);
    EXPECT_EQ(activation::parabola_offset(far, 1, 1), 1.0);
}

TEST(Fractional, NoActivationAndEdges) {
    auto state = test::state_with(test::synthetic(test::clean_options()).bytes);
    EXPECT_TRUE(std::isnan(activation::fractional_position(state->recording, 1000, 1, 0)));
    EXPECT_EQ(activation::fractional_position(state->recording, 1000, 1, 3), 3.0);
    EXPECT_EQ(activation::fractional_position(state->recording, 1000, 1, 198), 198.0);
}

// The late edge on a signal sloping through it: window element i (row
// t - AT_BEFORE + i) holds (4i - 789)^3 = 64 (i - 197.25)^3, so the five-point
// difference 2w(i+1) + w(i+2) - 2w(i-1) - w(i-2) is 64 (24 x^2 + 20) with
// x = i - 197.25, a parabola with its minimum at 197.25. A spike of 1000 at
// element 193 touches the difference at 195 only, which a three-point fit
// around 197 does not see. 198 has no room for any fit (it would need
// element 201, past the window) and stays integer; 197 has room for three
// points (elements 194..200) and lands on the vertex.
TEST(Fractional, LateEdgeOnASlope) {
    auto state = make_state();
    constexpr int t = 1000, lead = 1;
    for (int i = 190; i <= 201; ++i) {
        const int v = (4 * i - 789) * (4 * i - 789) * (4 * i - 789) + (i == 193 ? 1000 : 0);
        state->recording.SAMPLES(lead + LEAD_CHANNEL_OFFSET, t - AT_BEFORE + i) = static_cast<int16_t>(v);
    }
    EXPECT_EQ(activation::fractional_position(state->recording, t, lead, 198), 198.0);
    EXPECT_NEAR(activation::fractional_position(state->recording, t, lead, 197), 197.25, 1e-9);
}

// The fit follows the trough: on the sharp complex (few points) and on a
// broad, skewed one with noise, wander, spread amplitudes and inverted
// leads (a wide cubic), the fractional times land well below the integer
// times' error. A fixed five-point parabola fails the broad case.
TEST(Fractional, CloserToTheTruthThanIntegerTimes) {
    struct Case {
        const char* what;
        recording::SynthOptions options;
        double most, ratio;  // mean absolute error at most, and at most this fraction of the integer one
    };
    recording::SynthOptions sharp = test::clean_options();
    recording::SynthOptions broad;
    broad.r_width = 8.0;
    broad.noise = 4.0;
    broad.wander = 150.0;
    broad.varied_leads = true;
    broad.seed = 3;
    const Case cases[] = {{"sharp", sharp, 0.05, 0.2}, {"broad", broad, 0.15, 1.0 / 3.0}};
    for (Case c : cases) {
        c.options.fractional_timing = true;
        const auto& synth = test::synthetic(c.options);
        auto state = test::state_with(synth.bytes);
        double integer_error = 0.0, fractional_error = 0.0;
        int n = 0, inverted = 0;
        for (size_t b = 0; b < synth.beat_times.size(); b += 5) {
            if (synth.ectopic[b]) continue;
            const int32_t t = synth.beat_times[b];
            activation::MEASURE_ACTIVATION(t, 1, state->recording, state->activation);
            for (int lead = 1; lead <= LEADS; ++lead) {
                const double truth = synth.exact_times[b] + synth.exact_delay[lead - 1] - (t - AT_BEFORE);
                const int32_t position = state->activation.AT_TABLE(1, lead);
                const double f = activation::fractional_position(state->recording, t, lead, position);
                integer_error += std::abs(position - truth);
                fractional_error += std::abs(f - truth);
                inverted += synth.amplitude[lead - 1] < 0.0;
                ++n;
            }
        }
        integer_error /= n;
        fractional_error /= n;
        EXPECT_GT(integer_error, 0.2) << c.what;  // the truth lies between samples
        EXPECT_LT(fractional_error, c.most) << c.what;
        EXPECT_LT(fractional_error, c.ratio * integer_error) << c.what;
        if (c.options.varied_leads) {
            EXPECT_GT(inverted, n / 5) << c.what;
        }
    }
}

}  // namespace
}  // namespace atmap
