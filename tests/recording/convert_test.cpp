// Conversion of the recording's bytes: big-endian two's complement pairs,
// frames laid out channel fastest, and the zero rows after the recording.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/state.hpp"
#include "platform/files.hpp"
#include "recording/load.hpp"
#include "support/scratch.hpp"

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

// Reading a file chunk by chunk straight into SAMPLES gives what reading it
// whole into RAW_BYTES and converting it gives: the same samples over every
// chunk's seams, the same length, the same refusal of a short file.
TEST(ReadSamples, EqualsAWholeReadAndItsConversion) {
    const test::ScratchDir dir;
    std::mt19937 random(5);
    std::vector<char> bytes(RECORDING_BYTES + 5000);
    for (char& b : bytes) b = static_cast<char>(random());
    const long lengths[] = {RECORDING_BYTES, RECORDING_BYTES + 5000, RECORDING_BYTES - 1, 200001, 0};
    for (const long length : lengths) {
        SCOPED_TRACE(length);
        const auto file = dir / ("r" + std::to_string(length) + ".dat");
        std::ofstream(file, std::ios::binary).write(bytes.data(), length);
        auto whole = make_state();
        auto chunked = make_state();
        for (int row = 1; row <= SAMPLE_ROWS; ++row)  // left from an earlier recording
            for (int ch = 1; ch <= CHANNELS; ++ch) chunked->recording.SAMPLES(ch, row) = 77;
        std::string refused_whole, refused_chunked;
        long long told_whole = -1, told_chunked = -1;
        try {
            told_whole = platform::read_exact(file, "d:\\r.dat", whole->recording.RAW_BYTES, RECORDING_BYTES);
            recording::CONVERT_RECORDING(whole->recording);
        } catch (const IoError& e) {
            refused_whole = e.what();
        }
        try {
            told_chunked = recording::read_samples(file, "d:\\r.dat", chunked->recording);
        } catch (const IoError& e) {
            refused_chunked = e.what();
        }
        EXPECT_EQ(refused_chunked, refused_whole);
        EXPECT_EQ(told_chunked, told_whole);
        EXPECT_EQ(refused_whole.empty(), length >= RECORDING_BYTES) << refused_whole;
        if (refused_whole.empty()) {
            EXPECT_EQ(std::memcmp(chunked->recording.samples, whole->recording.samples, sizeof whole->recording.samples), 0);
        }

        // Told as they are done: every row once, in order, each only when it is whole.
        auto tapped = make_state();
        for (int row = 1; row <= SAMPLE_ROWS; ++row)
            for (int ch = 1; ch <= CHANNELS; ++ch) tapped->recording.SAMPLES(ch, row) = 77;
        int next = 1;
        long unlike_rows = 0;
        const auto rows_done = [&](int first, int last) {
            EXPECT_EQ(first, next);
            EXPECT_LE(first, last);
            next = last + 1;
            for (int row = first; row <= last; ++row)
                unlike_rows += std::memcmp(tapped->recording.samples[row - 1], whole->recording.samples[row - 1],
                                           sizeof whole->recording.samples[0]) != 0;
        };
        std::string refused_tapped;
        try {
            recording::read_samples(file, "d:\\r.dat", tapped->recording, rows_done);
        } catch (const IoError& e) {
            refused_tapped = e.what();
        }
        EXPECT_EQ(refused_tapped, refused_whole);
        if (refused_whole.empty()) {
            EXPECT_EQ(next, RECORDED_ROWS + 1);
            EXPECT_EQ(unlike_rows, 0);
        }
    }
}

}  // namespace
}  // namespace atmap
