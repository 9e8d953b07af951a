// Sub-millisecond activation: the fit finds a parabola's minimum exactly,
// and on a clean recording with sub-millisecond truth it lands far closer
// to the true instants than the integer times do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "activation/beat_table.hpp"
#include "activation/fractional.hpp"
#include "activation/window.hpp"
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

// The fit as first written: every difference worked out from the samples
// in doubles where it is asked for, the parabola's sums formed on every
// call, std::lround. The kept fit must give the same bits.
namespace straightforward {

double parabola(const double* d, int centre, int half) {
    double mean_u2 = 0.0;
    for (int u = -half; u <= half; ++u) mean_u2 += u * u;
    mean_u2 /= 2 * half + 1;
    double su2 = 0.0, sud = 0.0, sq = 0.0, sqd = 0.0;
    for (int u = -half; u <= half; ++u) {
        const double v = d[centre + u];
        const double q = u * u - mean_u2;
        su2 += u * u;
        sud += u * v;
        sq += q * q;
        sqd += q * v;
    }
    const double b = sud / su2;
    const double c = sqd / sq;
    if (!(c > 0.0)) return 0.0;
    return std::clamp(-b / (2.0 * c), -1.0, 1.0);
}

double cubic(const double* d, int centre, int half, double limit) {
    double n = 0, s2 = 0, s4 = 0, s6 = 0, sv = 0, suv = 0, su2v = 0, su3v = 0;
    for (int u = -half; u <= half; ++u) {
        const double v = d[centre + u], u2 = u * u;
        n += 1;
        s2 += u2;
        s4 += u2 * u2;
        s6 += u2 * u2 * u2;
        sv += v;
        suv += u * v;
        su2v += u2 * v;
        su3v += u2 * u * v;
    }
    const double c = (n * su2v - s2 * sv) / (n * s4 - s2 * s2);
    const double odd = s2 * s6 - s4 * s4;
    const double b = (s6 * suv - s4 * su3v) / odd;
    const double e = (s2 * su3v - s4 * suv) / odd;
    const double disc = c * c - 3.0 * e * b;
    if (!(c > 0.0) || disc < 0.0) return parabola(d, centre, half);
    return std::clamp(-b / (c + std::sqrt(disc)), -limit, limit);
}

double fractional(const RecordingState& rec, int32_t t, int lead, int32_t position, int half) {
    using activation::FIRST_POSITION;
    using activation::LAST_POSITION;
    constexpr int max_half = 8;
    if (position == 0) return std::numeric_limits<double>::quiet_NaN();
    const int room0 = std::min(position - FIRST_POSITION, LAST_POSITION - position);
    if (room0 < 1) return position;
    const int channel = lead + LEAD_CHANNEL_OFFSET;
    auto w = [&](int i) { return static_cast<double>(rec.SAMPLES(channel, t - AT_BEFORE + i)); };
    auto diff = [&](int i) { return activation::five_point_difference(w(i - 2), w(i - 1), w(i + 1), w(i + 2)); };
    double d[2 * max_half + 1];
    if (half != activation::TROUGH_HALF_WIDTH) {
        half = std::min({half, max_half, room0});
        for (int u = -half; u <= half; ++u) d[u + half] = diff(position + u);
        return position + parabola(d, half, half);
    }
    const auto reach = [&](int step, int limit) {
        const double level = diff(position) / 2.0;
        double previous = diff(position);
        for (int i = position + step; i != limit + step; i += step) {
            const double v = diff(i);
            if (v >= level) return std::abs(i - position) - (v - level) / (v - previous);
            previous = v;
        }
        return static_cast<double>(std::abs(limit - position));
    };
    const auto room = [](int p) { return std::min(p - FIRST_POSITION, LAST_POSITION - p); };
    int fit = 2;
    if (diff(position) < 0.0)
        fit = std::clamp(static_cast<int>(std::lround((reach(-1, FIRST_POSITION) + reach(+1, LAST_POSITION)) / 2.0)), 1,
                         max_half);
    int centre = position;
    for (int pass = 0;; ++pass) {
        const int h = std::min(fit, room(centre));
        if (h < 1) return centre;
        for (int u = -h; u <= h; ++u) d[u + h] = diff(centre + u);
        if (h < 3) return centre + parabola(d, h, h);
        const double offset = cubic(d, h, h, h / 2.0);
        const int nearest = centre + static_cast<int>(std::lround(offset));
        if (pass == 1 || nearest == centre || room(nearest) < 3) return centre + offset;
        centre = nearest;
    }
}

}  // namespace straightforward

// Bit for bit the straightforward fit, on every beat and lead of recordings
// of sharp and broad complexes, noise, wander, an artefact and a flat lead,
// at the measured positions and at every other position of a few leads
// (the window's edges, troughs that are not the steepest), for the trough's
// own width and fixed ones.
TEST(Fractional, AsTheStraightforwardFit) {
    std::vector<recording::SynthOptions> recordings(5, test::clean_options());
    recordings[1].r_width = 8.0;
    recordings[1].noise = 12.0;
    recordings[2].r_width = 3.0;
    recordings[2].noise = 20.0;
    recordings[2].wander = 150.0;
    recordings[2].varied_leads = true;
    recordings[2].fractional_timing = true;
    recordings[3].r_width = 25.0;
    recordings[3].artefact_time = 5000;
    recordings[3].flat_channel = 30;
    recordings[4].noise = 2.0;
    recordings[4].fractional_timing = true;
    for (size_t r = 0; r < recordings.size(); ++r) {
        recordings[r].seed = static_cast<uint32_t>(40 + r);
        const auto& synth = test::synthetic(recordings[r]);
        auto state = test::state_with(synth.bytes);
        size_t compared = 0, differing = 0;
        for (size_t b = 0; b < synth.beat_times.size(); b += 2) {
            const int32_t t = synth.beat_times[b];
            if (t < MIN_BEAT_TIME || t > SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE) continue;
            activation::MEASURE_ACTIVATION(t, 1, state->recording, state->activation);
            for (int lead = 1; lead <= LEADS; ++lead) {
                std::vector<int32_t> positions = {state->activation.AT_TABLE(1, lead), 0, 1, 2, 3, 4, 197, 198};
                if (lead % 16 == 1)
                    for (int32_t p = 5; p < 197; ++p) positions.push_back(p);
                for (const int32_t p : positions)
                    for (const int half : {activation::TROUGH_HALF_WIDTH, 1, 2, 3, 5, 8, 12}) {
                        const double kept = activation::fractional_position(state->recording, t, lead, p, half);
                        const double first = straightforward::fractional(state->recording, t, lead, p, half);
                        ++compared;
                        if (std::memcmp(&kept, &first, sizeof kept) != 0 && ++differing <= 5)
                            ADD_FAILURE() << "recording " << r << " beat " << b << " lead " << lead << " position " << p
                                          << " half " << half << ": " << kept << " against " << first;
                    }
            }
        }
        EXPECT_GT(compared, 10000u) << r;
        EXPECT_EQ(differing, 0u) << r;
    }
}

// From the beat's differences of every lead, bit for bit as from each
// lead's samples, on recordings of varied widths, noise, wander, timing
// and artefacts; and at every position of a few leads, for the trough's
// own width and fixed ones.
TEST(Fractional, FromTheBeatsDifferencesAsFromTheSamples) {
    std::vector<recording::SynthOptions> recordings(4, test::clean_options());
    recordings[0].fractional_timing = true;
    recordings[1].r_width = 12.0;
    recordings[1].noise = 15.0;
    recordings[1].wander = 120.0;
    recordings[1].varied_leads = true;
    recordings[1].fractional_timing = true;
    recordings[2].r_width = 30.0;
    recordings[2].noise = 5.0;
    recordings[2].artefact_time = 9000;
    recordings[2].flat_channel = 40;
    recordings[3].r_width = 2.0;
    recordings[3].noise = 40.0;
    recordings[3].fractional_timing = true;
    for (size_t r = 0; r < recordings.size(); ++r) {
        recordings[r].seed = static_cast<uint32_t>(90 + r);
        const auto& synth = test::synthetic(recordings[r]);
        auto state = test::state_with(synth.bytes);
        activation::BeatDifferences differences;
        size_t compared = 0, differing = 0;
        for (const int32_t t : synth.beat_times) {
            if (t < MIN_BEAT_TIME || t > SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE) continue;
            ASSERT_TRUE(activation::beat_differences(t, state->recording, differences)) << r << " " << t;
            activation::MEASURE_ACTIVATION(t, 1, state->recording, state->activation);
            for (int lead = 1; lead <= LEADS; ++lead) {
                std::vector<int32_t> positions = {state->activation.AT_TABLE(1, lead), 0, 3, 4, 197, 198};
                if (lead % 21 == 2)
                    for (int32_t p = 5; p < 197; ++p) positions.push_back(p);
                for (const int32_t p : positions)
                    for (const int half : {activation::TROUGH_HALF_WIDTH, 1, 2, 4, 8, 11}) {
                        const double kept = activation::fractional_position(differences, lead, p, half);
                        const double own = activation::fractional_position(state->recording, t, lead, p, half);
                        ++compared;
                        if (std::memcmp(&kept, &own, sizeof kept) != 0 && ++differing <= 5)
                            ADD_FAILURE() << "recording " << r << " beat " << t << " lead " << lead << " position " << p
                                          << " half " << half << ": " << kept << " against " << own;
                    }
            }
        }
        EXPECT_GT(compared, 10000u) << r;
        EXPECT_EQ(differing, 0u) << r;
    }
}

}  // namespace
}  // namespace atmap
