#include "conditioning/condition.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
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

// A recording of 64 leads with P, QRS and T waves, the beats at uneven
// intervals, every lead its own amplitude and QRS delay; flat between the
// waves (the PR segment is 100..40 ms before each beat). With `premature`,
// after every seventh beat an early one comes at 0.6 of the interval,
// broad and without a P wave, and the next beat one interval after it.
struct Fixture {
    std::unique_ptr<RecordingState> rec = std::make_unique<RecordingState>();
    std::vector<int> normal, early;  // beat rows
};

double gauss(double t, double width) { return std::exp(-0.5 * (t / width) * (t / width)); }

Fixture beats(double drift, bool premature) {
    Fixture f;
    constexpr int INTERVALS[] = {780, 850, 910, 820};
    for (int beat = 500, k = 1; beat < RECORDED_ROWS - 600; ++k) {
        f.normal.push_back(beat);
        const int interval = INTERVALS[k % 4];
        if (premature && k % 7 == 0) {
            f.early.push_back(beat + 6 * interval / 10);
            beat += 6 * interval / 10;  // the pause after it: the next beat one interval later
        }
        beat += interval;
    }
    std::vector<double> x(RECORDED_ROWS);
    for (int lead = 1; lead <= LEADS; ++lead) {
        const double a = 600.0 + 10.0 * lead;
        const int delay = -20 + 5 * ((lead - 1) % 8) + (lead - 1) / 8;
        for (int row = 1; row <= RECORDED_ROWS; ++row)
            x[row - 1] = drift * std::sin(2.0 * std::numbers::pi * 0.3 * row / SAMPLE_RATE + 0.1 * lead);
        for (const int b : f.normal)
            for (int row = b - 300; row <= std::min(b + 500, RECORDED_ROWS); ++row) {
                const double t = row - b, q = t - delay;
                x[row - 1] += a * (0.1 * gauss(t + 160.0, 20.0) - std::tanh(q / 2.5) * std::exp(-(q / 14.0) * (q / 14.0)) +
                                   0.25 * gauss(t - 260.0, 45.0));
            }
        for (const int b : f.early)
            for (int row = b - 100; row <= std::min(b + 500, RECORDED_ROWS); ++row) {
                const double t = row - b;
                x[row - 1] += a * (std::tanh(t / 8.0) * std::exp(-(t / 30.0) * (t / 30.0)) - 0.3 * gauss(t - 280.0, 60.0));
            }
        for (int row = 1; row <= RECORDED_ROWS; ++row)
            f.rec->SAMPLES(lead + LEAD_CHANNEL_OFFSET, row) = static_cast<int16_t>(std::lround(x[row - 1]));
    }
    return f;
}

// The largest |mean| of any lead's rows 100..75 ms before any normal beat.
double worst_level(const Fixture& f) {
    double worst = 0.0;
    for (const int b : f.normal)
        for (int lead = 1; lead <= LEADS; ++lead) {
            double sum = 0.0;
            for (int row = b - 100; row < b - 75; ++row) sum += f.rec->SAMPLES(lead + LEAD_CHANNEL_OFFSET, row);
            worst = std::max(worst, std::abs(sum / 25.0));
        }
    return worst;
}

// A pure drift on beats whose PR segments are flat: every beat's level
// comes out near zero, which the filters alone do not achieve (the
// high-pass leaves 1.7 % of the drift and the waves' area moves the mean).
TEST(Condition, TakesEachBeatsIsoelectricLevelToZero) {
    for (const bool premature : {false, true}) {
        Fixture drifting = beats(500.0, premature);
        Fixture filtered = beats(500.0, premature);
        ASSERT_GT(worst_level(drifting), 400.0);
        condition(*drifting.rec, {true, 0});
        condition(*filtered.rec, {true, 0, false});
        EXPECT_LT(worst_level(drifting), 3.0) << premature;
        EXPECT_GT(worst_level(filtered), 10.0) << premature;
    }
}

// The complexes keep their shape (about their level, which the test above
// holds) within 1 % of the amplitude and fall fastest at the same sample as
// without the drift.
TEST(Condition, LevellingLeavesTheComplexes) {
    const Fixture clean = beats(0.0, true);
    Fixture drifting = beats(500.0, true);
    condition(*drifting.rec, {true, 0});
    for (const int b : clean.normal)
        for (const int lead : {1, 20, 64}) {
            const int channel = lead + LEAD_CHANNEL_OFFSET;
            std::vector<double> x, y;
            for (int row = b - 60; row <= b + 60; ++row) {
                x.push_back(clean.rec->SAMPLES(channel, row));
                y.push_back(drifting.rec->SAMPLES(channel, row));
            }
            double level = 0.0, worst = 0.0;
            for (size_t i = 0; i < x.size(); ++i) level += (y[i] - x[i]) / static_cast<double>(x.size());
            for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(y[i] - x[i] - level));
            EXPECT_LT(worst, 0.01 * (600.0 + 10.0 * lead)) << b << " " << lead;
            EXPECT_EQ(steepest_fall(y, 20, 100), steepest_fall(x, 20, 100)) << b << " " << lead;
        }
}

// One stretch per normal beat, within its PR segment; none before a
// premature beat, whose PR interval would lie on the T wave. A spike on
// every channel (an artefact, far steeper than any complex) beside a beat
// neither takes the beat's place nor makes the next one look premature.
TEST(Condition, FindsTheFlatStretchBeforeEachNormalBeat) {
    for (const int spike : {0, 80, 450}) {  // ms after the tenth beat; 0: none
        Fixture f = beats(0.0, true);
        if (spike > 0)
            for (int lead = 1; lead <= LEADS; ++lead)
                for (int d = -1; d <= 1; ++d) f.rec->SAMPLES(lead + LEAD_CHANNEL_OFFSET, f.normal[9] + spike + d) = d == 0 ? 9000 : 4500;
        const std::vector<FlatStretch> found = isoelectric_stretches(*f.rec);
        ASSERT_EQ(found.size(), f.normal.size()) << spike;
        for (size_t k = 0; k < found.size(); ++k) {
            EXPECT_GE(found[k].first, f.normal[k] - 105) << spike << " " << k;
            EXPECT_LE(found[k].first + FLAT_WINDOW - 1, f.normal[k] - 35) << spike << " " << k;
        }
    }
}

// Without complexes there is nothing to level by: the running medians'
// level is taken, as one signal alone is conditioned.
TEST(Condition, RecordingWithoutComplexesKeepsTheMedians) {
    auto rec = std::make_unique<RecordingState>();
    const std::vector<double> drift = sine(500.0, 0.3);
    for (int row = 1; row <= RECORDED_ROWS; ++row)
        for (int c = 1; c <= CHANNELS; ++c) rec->SAMPLES(c, row) = static_cast<int16_t>(std::lround(drift[row - 1]));
    EXPECT_TRUE(isoelectric_stretches(*rec).empty());
    std::vector<double> alone = drift;
    condition_signal(alone, {true, 0});
    condition(*rec, {true, 0});
    for (int row = 1; row <= RECORDED_ROWS; row += 97)
        EXPECT_NEAR(rec->SAMPLES(40, row), alone[row - 1], 1.5) << row;  // rounded to 16 bits twice
}

}  // namespace
}  // namespace atmap::conditioning
