#include "conditioning/condition.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace atmap::conditioning {
namespace {

constexpr int N = 32000;

std::vector<double> sine(double amplitude, double hz) {
    std::vector<double> x(N);
    for (int i = 0; i < N; ++i) x[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * i / SAMPLE_RATE + 0.7);
    return x;
}

double max_abs(std::span<const double> x) {
    double m = 0.0;
    for (const double v : x) m = std::max(m, std::abs(v));
    return m;
}

struct SineCase {
    const char* name;
    double amplitude, hz;
    Options options;
    double left;  // at most this much of it remains
    int edge;     // ms at either end not held to that: a wander's course beyond the record is unknown
};

// Wander and hum alone: what the filter is for is taken away.
TEST(Condition, RemovesAPureSine) {
    const SineCase cases[] = {
        {"50 Hz hum", 100.0, 50.0, {false, 50}, 1.0, 0},
        {"60 Hz hum", 100.0, 60.0, {false, 60}, 1.0, 0},
        {"150 Hz harmonic", 100.0, 150.0, {false, 50}, 1.0, 0},
        {"0.3 Hz wander", 500.0, 0.3, {true, 0}, 10.0, 2000},  // 500 |H|^2 = 8.3 at 0.6 of the cut-off
        {"0.15 Hz wander", 500.0, 0.15, {true, 0}, 1.0, 2000},
    };
    for (const SineCase& c : cases) {
        std::vector<double> x = sine(c.amplitude, c.hz);
        condition_signal(x, c.options);
        EXPECT_LT(max_abs({x.begin() + c.edge, x.end() - c.edge}), c.left) << c.name;
    }
}

// A sharp complex (an odd downstroke, as the synthetic leads carry) every
// 857 ms on a zero line.
std::vector<double> complexes(double amplitude) {
    std::vector<double> x(N, 0.0);
    for (int beat = 500; beat < N - 500; beat += 857)
        for (int i = beat - 60; i <= beat + 60; ++i) {
            const double t = i - beat;
            x[i] = -amplitude * std::tanh(t / 2.5) * std::exp(-(t / 14.0) * (t / 14.0));
        }
    return x;
}

// The row of the steepest central difference.
int steepest_fall(const std::vector<double>& x, int from, int to) {
    int best = from;
    for (int i = from; i < to; ++i)
        if (x[i + 1] - x[i - 1] < x[best + 1] - x[best - 1]) best = i;
    return best;
}

// The complexes pass: each stays within 5 % of its amplitude (a notch
// takes the complex's own content in its band) and falls fastest at the
// same sample, whichever filters run.
TEST(Condition, LeavesAComplexUnchanged) {
    const Options cases[] = {{true, 0}, {false, 50}, {false, 60}, {true, 50}};
    const double amplitude = 1000.0;
    const std::vector<double> clean = complexes(amplitude);
    for (const Options& o : cases) {
        std::vector<double> x = clean;
        condition_signal(x, o);
        double worst = 0.0;
        for (int i = 0; i < N; ++i) worst = std::max(worst, std::abs(x[i] - clean[i]));
        EXPECT_LT(worst, 0.05 * amplitude) << o.baseline << " " << o.mains;
        for (int beat = 500; beat < N - 500; beat += 857)
            EXPECT_EQ(steepest_fall(x, beat - 20, beat + 20), steepest_fall(clean, beat - 20, beat + 20));
    }
}

// Hum on the complexes: the fundamental always goes; a harmonic goes
// when it is there, and a clean harmonic band is left alone.
TEST(Condition, NotchesOnlyHarmonicsThatStandOut) {
    const double amplitude = 1000.0;
    const std::vector<double> clean = complexes(amplitude);
    std::vector<double> x = clean;
    const std::vector<double> hum = sine(100.0, 50.0), third = sine(30.0, 150.0);
    for (int i = 0; i < N; ++i) x[i] += hum[i] + third[i];
    std::vector<double> plain = clean;
    condition_signal(x, {false, 50});
    condition_signal(plain, {false, 50});
    for (const double hz : {50.0, 150.0}) {
        EXPECT_LT(tone_amplitude(x, hz, SAMPLE_RATE), 1.0) << hz;
        EXPECT_LT(tone_amplitude(plain, hz, SAMPLE_RATE), 1.0) << hz;
    }
    // Without hum there, the band of the second harmonic is the complexes'
    // own (their line nearest 100 Hz, the 86th of a beat every 857 ms) and stays.
    const double line = 86 * SAMPLE_RATE / 857.0;
    const double own = tone_amplitude(clean, line, SAMPLE_RATE);
    ASSERT_GT(own, 1.0);
    EXPECT_NEAR(tone_amplitude(plain, line, SAMPLE_RATE), own, 0.01 * own);
}

TEST(Condition, RecordingUnchangedWhenNothingAsked) {
    auto rec = std::make_unique<RecordingState>();
    rec->SAMPLES(9, 1) = 123;
    rec->SAMPLES(72, RECORDED_ROWS) = -7;
    condition(*rec, {});
    EXPECT_EQ(rec->SAMPLES(9, 1), 123);
    EXPECT_EQ(rec->SAMPLES(72, RECORDED_ROWS), -7);
}

// Every lead channel of a recording loses its hum; rows past the recording stay zero.
TEST(Condition, RecordingLosesItsHum) {
    auto rec = std::make_unique<RecordingState>();
    const std::vector<double> hum = sine(100.0, 50.0);
    for (int row = 1; row <= RECORDED_ROWS; ++row)
        for (int c = 1; c <= CHANNELS; ++c) rec->SAMPLES(c, row) = static_cast<int16_t>(std::lround(hum[row - 1]));
    condition(*rec, {false, 50});
    int worst = 0;
    for (int row = 1; row <= SAMPLE_ROWS; ++row)
        for (int c = 1; c <= CHANNELS; ++c) worst = std::max(worst, std::abs(int{rec->SAMPLES(c, row)}));
    EXPECT_LE(worst, 2);  // the rounding of the hum's samples to 16 bits is not a 50 Hz tone
}

}  // namespace
}  // namespace atmap::conditioning
