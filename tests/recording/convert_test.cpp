// Conversion of the recording's bytes: big-endian two's complement pairs,
// frames laid out channel fastest, and the zero rows after the recording.
#include <gtest/gtest.h>

#include <cstring>

#include "common/state.hpp"
#include "recording/load.hpp"

namespace atmap {
namespace {

TEST(ConvertRecording, BytePairsAreBigEndianTwosComplement) {
    struct Case {
        uint8_t high, low;
        int16_t value;
    };
    const Case cases[] = {{0x80, 0x00, -32768}, {0xFF, 0xFF, -1}, {0x7F, 0xFF, 32767},
                          {0x01, 0x00, 256},    {0x00, 0x01, 1},  {0x00, 0x00, 0}};
    auto state = make_state();
    auto& rec = state->recording;
    // Case c goes to value k = c + 1 (bytes 2k-1, 2k counting from 1).
    for (size_t c = 0; c < std::size(cases); ++c) {
        rec.RAW_BYTES[2 * c] = cases[c].high;
        rec.RAW_BYTES[2 * c + 1] = cases[c].low;
    }
    recording::CONVERT_RECORDING(rec);
    for (size_t c = 0; c < std::size(cases); ++c) {
        const int k = static_cast<int>(c) + 1;
        EXPECT_EQ(rec.SAMPLES(k, 1), cases[c].value) << "channel " << k;
    }
}

TEST(ConvertRecording, FilePositionsLandInTheirChannelAndRow) {
    struct Case {
        long first_byte;  // counting from 1
        int channel, row;
    };
    const Case cases[] = {
        {1, 1, 1},                               // the first pair
        {143, 72, 1},                            // the last channel of frame 1
        {145, 1, 2},                             // frame 2 starts
        {(21 - 1) * 2 + 1, 21, 1},               // display lead 13
        {(10 - 1) * 144 + (72 - 1) * 2 + 1, 72, 10},  // lead 64 in frame 10
        {RECORDING_BYTES - 1, 72, 32000},        // the last pair
    };
    auto state = make_state();
    auto& rec = state->recording;
    int16_t marker = 1000;
    for (const auto& c : cases) {
        rec.RAW_BYTES[c.first_byte - 1] = static_cast<uint8_t>(marker >> 8);
        rec.RAW_BYTES[c.first_byte] = static_cast<uint8_t>(marker & 0xFF);
        ++marker;
    }
    recording::CONVERT_RECORDING(rec);
    marker = 1000;
    for (const auto& c : cases) {
        EXPECT_EQ(rec.SAMPLES(c.channel, c.row), marker) << "byte " << c.first_byte;
        ++marker;
    }
    // Nothing else was written.
    long nonzero = 0;
    for (int row = 1; row <= SAMPLE_ROWS; ++row)
        for (int ch = 1; ch <= CHANNELS; ++ch) nonzero += rec.SAMPLES(ch, row) != 0;
    EXPECT_EQ(nonzero, static_cast<long>(std::size(cases)));
}

TEST(ConvertRecording, RowsAfterTheRecordingAreZero) {
    auto state = make_state();
    auto& rec = state->recording;
    std::memset(rec.RAW_BYTES, 0xFF, RECORDING_BYTES);  // every sample -1
    for (int row = RECORDED_ROWS + 1; row <= SAMPLE_ROWS; ++row)
        for (int ch = 1; ch <= CHANNELS; ++ch) rec.SAMPLES(ch, row) = 77;  // left from elsewhere
    recording::CONVERT_RECORDING(rec);
    for (int ch = 1; ch <= CHANNELS; ++ch) {
        EXPECT_EQ(rec.SAMPLES(ch, RECORDED_ROWS), -1);
        for (int row = RECORDED_ROWS + 1; row <= SAMPLE_ROWS; ++row)
            ASSERT_EQ(rec.SAMPLES(ch, row), 0) << "channel " << ch << " row " << row;
    }
}

}  // namespace
}  // namespace atmap
