// The synthetic recording generator: reproducible bytes, the demo's
// rhythm, and the activation delays it promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <utility>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "activation/beat_table.hpp"
#include "recording/synthetic.hpp"
#include "support/fixtures.hpp"
#include "support/scratch.hpp"

namespace atmap {
namespace {

TEST(Synthetic, SameSeedSameBytes) {
    recording::SynthOptions a;
    a.seed = 21;
    recording::SynthOptions b = a;
    b.seed = 22;
    const auto first = recording::make_synthetic(a);
    EXPECT_EQ(first.bytes.size(), static_cast<size_t>(RECORDING_BYTES));
    EXPECT_EQ(recording::make_synthetic(a).bytes, first.bytes);
    EXPECT_NE(test::synthetic(b).bytes, first.bytes);
}

TEST(Synthetic, DemoRhythm) {
    const auto& demo = test::synthetic({});
    const auto in_first_four_seconds = std::count_if(demo.beat_times.begin(), demo.beat_times.end(),
                                                     [](int32_t t) { return t < FIRST_RUN_LENGTH; });
    EXPECT_GE(in_first_four_seconds, 4);
    EXPECT_LE(in_first_four_seconds, 5);
    EXPECT_EQ(std::count(demo.ectopic.begin(), demo.ectopic.end(), true), 3);
    for (size_t b = 0; b < demo.beat_times.size(); ++b)
        if (demo.beat_times[b] < FIRST_RUN_LENGTH) {
            EXPECT_FALSE(demo.ectopic[b]) << "the operator picks a normal beat";
        }
    EXPECT_TRUE(std::is_sorted(demo.beat_times.begin(), demo.beat_times.end()));
    EXPECT_LE(demo.beat_times.back(), RECORDED_ROWS - 300);
}

TEST(Synthetic, SteepestFallOfEachLeadAtItsDelay) {
    const auto& clean = test::synthetic(test::clean_options());
    auto state = test::state_with(clean.bytes);
    for (size_t b : {size_t{0}, clean.beat_times.size() / 2, clean.beat_times.size() - 1}) {
        const int32_t t = clean.beat_times[b];
        activation::MEASURE_ACTIVATION(t, 1, state->recording, state->activation);
        for (int j = 1; j <= LEADS; ++j)
            EXPECT_EQ(state->activation.AT_TABLE(1, j), AT_BEFORE + clean.delay[j - 1]) << "beat " << t << " lead " << j;
    }
}

TEST(Synthetic, FlatChannelArtefactAndFile) {
    recording::SynthOptions o;
    o.flat_channel = 21;
    o.artefact_time = 15000;
    const auto& synth = test::synthetic(o);
    int nonzero = 0;
    for (int row = 1; row <= RECORDED_ROWS; ++row) nonzero += recording::sample_at(synth.bytes, 21, row) != 0;
    EXPECT_EQ(nonzero, 0);
    EXPECT_GT(recording::sample_at(synth.bytes, 31, 15000), 8000);
    EXPECT_LT(std::abs(recording::sample_at(synth.bytes, 31, 15500)), 3000);

    const test::ScratchDir dir;
    recording::write_recording(dir / "abc.dat", synth.bytes);
    EXPECT_EQ(test::read_bytes(dir / "abc.dat"), synth.bytes);
}

TEST(Synthetic, FractionalTimingMovesOnlyTheQrs) {
    recording::SynthOptions o;
    o.fractional_timing = true;
    const auto& exact = test::synthetic(o);
    const auto& demo = test::synthetic({});
    EXPECT_EQ(exact.beat_times, demo.beat_times);
    EXPECT_EQ(exact.delay, demo.delay);
    double largest_shift = 0.0, largest_fraction = 0.0;
    for (size_t b = 0; b < demo.beat_times.size(); ++b) {
        EXPECT_EQ(demo.exact_times[b], demo.beat_times[b]);
        EXPECT_LE(std::abs(exact.exact_times[b] - exact.beat_times[b]), 0.5);
        largest_shift = std::max(largest_shift, std::abs(exact.exact_times[b] - exact.beat_times[b]));
    }
    for (int j = 0; j < LEADS; ++j) {
        EXPECT_EQ(demo.exact_delay[j], demo.delay[j]);
        EXPECT_LE(std::abs(exact.exact_delay[j] - exact.delay[j]), 0.5);
        largest_fraction = std::max(largest_fraction, std::abs(exact.exact_delay[j] - exact.delay[j]));
    }
    EXPECT_GT(largest_shift, 0.3);
    EXPECT_GT(largest_fraction, 0.3);
    // Far from any beat (before the first) the recording is the same sample for sample.
    for (int row = 1; row <= 50; ++row)
        for (int channel = 1; channel <= CHANNELS; ++channel)
            ASSERT_EQ(recording::sample_at(exact.bytes, channel, row), recording::sample_at(demo.bytes, channel, row));
}

TEST(Synthetic, TruthFile) {
    recording::SynthOptions o;
    o.fractional_timing = true;
    const auto& synth = test::synthetic(o);
    const std::string csv = recording::truth_csv(synth, "demo");
    const std::string header = "recording,beat,time_ms,class,act_01,act_02,";
    EXPECT_EQ(csv.substr(0, header.size()), header);
    EXPECT_NE(csv.find(",act_64\r\n"), std::string::npos);

    // The first beat: its time and lead 1's instant to three decimals.
    const size_t row = csv.find("\r\n") + 2;
    const std::string first = csv.substr(row, csv.find("\r\n", row) - row);
    char expect[64];
    std::snprintf(expect, sizeof expect, "demo,1,%.3f,normal,%.3f,", synth.exact_times[0],
                  synth.exact_times[0] + synth.exact_delay[0]);
    EXPECT_EQ(first.substr(0, std::strlen(expect)), expect);

    // An ectopic beat has no instants: its row ends in 64 empty fields.
    const auto ectopic = std::find(synth.ectopic.begin(), synth.ectopic.end(), true) - synth.ectopic.begin();
    const std::string tag = "demo," + std::to_string(ectopic + 1) + ",";
    const size_t at = csv.find("\r\n" + tag) + 2;
    const std::string line = csv.substr(at, csv.find("\r\n", at) - at);
    EXPECT_NE(line.find(",ectopic" + std::string(64, ',')), std::string::npos) << line;
    EXPECT_EQ(line.back(), ',');
}

// The demo recording, its sessions and their expected transcripts rest on
// these values: a change of the generator must show here first. The figures
// were recorded from the generator when the demo sessions were written.
TEST(Synthetic, DemoValuesArePinned) {
    const auto& demo = test::synthetic({});
    uint64_t hash = 14695981039346656037ull;  // FNV-1a over the whole file
    for (uint8_t b : demo.bytes) hash = (hash ^ b) * 1099511628211ull;
    EXPECT_EQ(hash, 13525171307834248165ull);
    EXPECT_EQ(std::vector<int32_t>(demo.beat_times.begin(), demo.beat_times.begin() + 4), (std::vector<int32_t>{400, 1234, 2105, 2964}));
    EXPECT_EQ(demo.delay[0], -28);
    EXPECT_EQ(demo.delay[63], 28);
    EXPECT_EQ(recording::sample_at(demo.bytes, 21, demo.beat_times[0]), -928);
}

// With recovery the leads have T waves of their own, some inverted, and the
// truth states their recovery instants after the activation ones; without
// it the truth is as before.
TEST(Synthetic, RecoveryTruthOnlyWithRecovery) {
    recording::SynthOptions o = test::clean_options();
    o.recovery = true;
    const auto& s = test::synthetic(o);
    ASSERT_TRUE(s.recovery);
    EXPECT_GT(std::count_if(s.t_amplitude.begin(), s.t_amplitude.end(), [](double a) { return a < 0.0; }), 0);
    EXPECT_GT(std::count_if(s.t_amplitude.begin(), s.t_amplitude.end(), [](double a) { return a > 0.0; }), 0);
    EXPECT_NE(recording::truth_csv(s, "r").find(",act_64,rt_01,"), std::string::npos);
    EXPECT_EQ(recording::truth_csv(test::synthetic(test::clean_options()), "r").find("rt_"), std::string::npos);
}

// Broad complexes' fiducials enclose the beat instant and lie further apart
// the broader the complex (they once took hours to place: each lead's fall
// was searched again at every point of the extents).
TEST(Synthetic, BroadComplexFiducialsWithRecovery) {
    double narrower = 0.0;
    for (const double width : {4.0, 12.0}) {
        recording::SynthOptions o = test::clean_options();
        o.recovery = true;
        o.r_width = width;
        const recording::SyntheticRecording s = recording::make_synthetic(o);
        ASSERT_FALSE(s.qrs_onset.empty());
        const size_t b = s.qrs_onset.size() / 2;
        EXPECT_LT(s.qrs_onset[b], s.exact_times[b]);
        EXPECT_GT(s.qrs_end[b], s.exact_times[b]);
        EXPECT_GT(s.t_end[b], s.qrs_end[b]);
        const double width_ms = s.qrs_end[b] - s.qrs_onset[b];
        EXPECT_GT(width_ms, narrower) << width;
        narrower = width_ms;
    }
}

// Where a polynomial of degree 5, least squares through the samples
// centre-h..centre+h, rises fastest within h/2 of centre: an instant read off
// the recorded signal itself, independent of how the generator placed it.
double steepest_rise_of_samples(const std::vector<uint8_t>& bytes, int channel, int centre, int h) {
    constexpr int n = 6;
    double m[n][n + 1] = {};
    for (int u = -h; u <= h; ++u) {
        const double v = static_cast<double>(u) / h, y = recording::sample_at(bytes, channel, centre + u);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) m[i][j] += std::pow(v, i + j);
            m[i][n] += y * std::pow(v, i);
        }
    }
    for (int k = 0; k < n; ++k)
        for (int i = k + 1; i < n; ++i) {
            const double f = m[i][k] / m[k][k];
            for (int j = k; j <= n; ++j) m[i][j] -= f * m[k][j];
        }
    double c[n];
    for (int i = n - 1; i >= 0; --i) {
        c[i] = m[i][n];
        for (int j = i + 1; j < n; ++j) c[i] -= m[i][j] * c[j];
        c[i] /= m[i][i];
    }
    double best = 0.0, best_slope = -1e300;
    for (double v = -0.5; v <= 0.5; v += 1e-3) {
        double slope = 0.0;
        for (int i = 1; i < n; ++i) slope += i * c[i] * std::pow(v, i - 1);
        if (slope > best_slope) best_slope = slope, best = v;
    }
    return centre + best * h;
}

// The recovery truth is the steepest rise of the lead's whole signal (its
// T wave with the baseline wander and the other waves), not only of its
// Gaussian: on a noiseless recording the samples agree with it on average
// to a tenth of a millisecond, and lead by lead within the rounding's reach.
// So too with the varied T waves, whose limbs differ and whose instants
// move from beat to beat, but for the smallest, broadest of them, whose
// slope is so flat at its peak that the wander's own slope moves it
// (lead by lead up to 14 ms): there 95 % lie within that reach.
TEST(Synthetic, RecoveryTruthIsTheSignalsSteepestRise) {
  for (const bool varied : {false, true}) {
    SCOPED_TRACE(varied ? "varied T waves" : "T waves");
    recording::SynthOptions o;
    o.noise = 0.0;
    o.fractional_timing = true;
    o.recovery = true;
    o.varied_t = varied;
    const auto& s = test::synthetic(o);
    double sum = 0.0;
    int n = 0, beyond = 0;
    for (size_t b = 0; b < s.beat_times.size(); ++b) {
        if (s.ectopic[b]) continue;
        for (int j = 0; j < LEADS; ++j) {
            const double truth = s.exact_times[b] + s.recovery_delay[static_cast<size_t>(j)] + s.recovery_shift[b][static_cast<size_t>(j)];
            const int channel = j + 1 + LEAD_CHANNEL_OFFSET;
            if (channel == o.flat_channel) continue;
            // Over the rising limb, which a narrow varied T wave makes shorter than 35 ms.
            const int h = std::min(35, static_cast<int>(std::lround(0.8 * s.t_width[static_cast<size_t>(j)])));
            const double error = steepest_rise_of_samples(s.bytes, channel, static_cast<int>(std::lround(truth)), h) - truth;
            if (!varied) {
                EXPECT_LT(std::abs(error), 2.5) << "beat " << b + 1 << " lead " << j + 1;
            }
            beyond += std::abs(error) >= 2.5;
            sum += error;
            ++n;
        }
    }
    ASSERT_GT(n, 1000);
    EXPECT_LT(std::abs(sum / n), 0.15);
    EXPECT_LT(beyond, n / 20);
  }
}

}  // namespace
}  // namespace atmap

namespace atmap {
namespace {

// A torso's leads: the complex's mix and amplitude change little from a
// lead to the next, one side of the grid has R waves and the other QS
// waves, the timing is the one without it, and the truth's activation is
// where each noiseless lead's samples fall fastest.
TEST(Synthetic, TorsoLeadsVarySmoothlyOverTheGrid) {
    for (const double width : {0.0, 6.0}) {
        SCOPED_TRACE(width > 0.0 ? "broad complexes" : "sharp complexes");
        recording::SynthOptions o;
        o.seed = 17;
        o.noise = 0.0;
        o.wander = 0.0;
        o.r_width = width;
        o.torso = true;
        o.flat_channel = 0;
        const auto s = recording::make_synthetic(o);
        recording::SynthOptions plain = o;
        plain.torso = false;
        EXPECT_EQ(s.delay, recording::make_synthetic(plain).delay);
        for (int j = 0; j < LEADS; ++j)
            for (const int k : {j + 1, j + 8}) {
                if (k >= LEADS || (k == j + 1 && j % 8 == 7)) continue;
                EXPECT_LT(std::abs(s.qrs_angle[j] - s.qrs_angle[k]), 0.3 * std::numbers::pi) << j + 1 << " " << k + 1;
                EXPECT_LT(std::max(s.amplitude[j], s.amplitude[k]) / std::min(s.amplitude[j], s.amplitude[k]), 1.5);
            }
        const auto [lo, hi] = std::minmax_element(s.qrs_angle.begin(), s.qrs_angle.end());
        ASSERT_GT(*hi, 0.4 * std::numbers::pi);
        ASSERT_LT(*lo, -0.4 * std::numbers::pi);
        size_t b = 0;
        while (s.ectopic[b]) ++b;
        // The R-wave lead's largest excursion is upward, the QS lead's downward.
        for (const auto& [lead, upward] : {std::pair{hi - s.qrs_angle.begin(), true}, std::pair{lo - s.qrs_angle.begin(), false}}) {
            int most = 0;
            for (int row = s.beat_times[b] - 60; row <= s.beat_times[b] + 60; ++row) {
                const int v = recording::sample_at(s.bytes, static_cast<int>(lead) + 1 + LEAD_CHANNEL_OFFSET, row);
                if (std::abs(v) > std::abs(most)) most = v;
            }
            EXPECT_EQ(most > 0, upward) << "lead " << lead + 1;
        }
        for (int j = 0; j < LEADS; ++j) {
            const int channel = j + 1 + LEAD_CHANNEL_OFFSET;
            const double truth = s.exact_times[b] + s.exact_delay[j];
            int steepest = 0, fall = 0;
            for (int row = static_cast<int>(truth) - 15; row <= static_cast<int>(truth) + 15; ++row) {
                const int d = recording::sample_at(s.bytes, channel, row + 1) - recording::sample_at(s.bytes, channel, row);
                if (d < fall) fall = d, steepest = row;
            }
            EXPECT_NEAR(steepest + 0.5, truth, 1.0) << "lead " << j + 1;
        }
    }
}

}  // namespace
}  // namespace atmap
