// The synthetic recording generator: reproducible bytes, the demo's
// rhythm, and the activation delays it promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

}  // namespace
}  // namespace atmap
