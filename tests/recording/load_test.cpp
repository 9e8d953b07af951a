// Loading a recording file: the loading line, the one read through the
// drive mapping, and the files that end the run (missing, one byte short).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/error.hpp"
#include "common/sjis.hpp"
#include "recording/load.hpp"
#include "support/scratch.hpp"
#include "recording/synthetic.hpp"
#include "support/fixtures.hpp"
#include "support/memory_sink.hpp"

namespace atmap {
namespace {

namespace fs = std::filesystem;

// Maps a scratch directory as drive d, so the recording path d:\data\map\abc.dat leads to file()
// on the host.
class LoadRecording : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(drive_ / "data" / "map");
        drives_.map('d', drive_.path);
        set_path("d:\\data\\map\\abc.dat");
    }

    // RECORDING_PATH is a fixed-width field filled with spaces and no terminator. resize pads a
    // shorter path, and it would cut off a longer one.
    void set_path(const std::string& path) {
        std::string padded = path;
        padded.resize(RECORDING_PATH_LENGTH, ' ');
        std::copy(padded.begin(), padded.end(), names_.RECORDING_PATH.c);
    }
    fs::path file() const { return drive_ / "data" / "map" / "abc.dat"; }
    void write_bytes(const std::vector<uint8_t>& bytes) { recording::write_recording(file(), bytes); }

    test::ScratchDir drive_;
    platform::DriveMap drives_;
    FileNames names_{};
    test::MemorySink main_window_;
};

TEST_F(LoadRecording, WritesTheLoadingLineAndLoadsTheFile) {
    recording::SynthOptions options;
    options.seed = 7;
    const auto& synth = test::synthetic(options);
    write_bytes(synth.bytes);
    auto state = make_state();
    recording::LOAD_RECORDING(names_, drives_, main_window_, state->recording, Language::Japanese);

    ASSERT_EQ(main_window_.lines.size(), 1u);
    // The loading line holds a leading space, the path, 11 spaces and the Japanese message.
    EXPECT_EQ(main_window_.lines[0], " d:\\data\\map\\abc.dat" + std::string(11, ' ') + jp("を読み込み中です。"));
    for (int row : {1, 2, 1000, 32000})
        for (int ch : {1, 21, 72}) EXPECT_EQ(state->recording.SAMPLES(ch, row), recording::sample_at(synth.bytes, ch, row));
    // Row 32001 is the first after the recording and is zeroed.
    EXPECT_EQ(state->recording.SAMPLES(72, 32001), 0);
}

TEST_F(LoadRecording, UsesOnlyTheFirstBytesOfALongerFile) {
    std::vector<uint8_t> bytes(RECORDING_BYTES + 1, 0);
    recording::set_sample(bytes, 72, 32000, -5);
    // The byte past RECORDING_BYTES must be ignored, while the last sample, -5, is still read.
    bytes.back() = 0x7F;
    write_bytes(bytes);
    auto state = make_state();
    recording::LOAD_RECORDING(names_, drives_, main_window_, state->recording, Language::Japanese);
    EXPECT_EQ(state->recording.SAMPLES(72, 32000), -5);
    EXPECT_EQ(state->recording.SAMPLES(1, 32001), 0);
}

TEST_F(LoadRecording, AShortOrMissingFileEndsTheRunNamingIt) {
    struct Case {
        const char* name;
        long size;  // -1: no file
    };
    for (const Case c : {Case{"one byte short", RECORDING_BYTES - 1}, Case{"empty", 0}, Case{"missing", -1}}) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's file, so the missing case really has none.
        fs::remove(file());
        // The files are filled with 1s, so any conversion would show as 257 (0x0101) in
        // SAMPLES(1,1).
        if (c.size >= 0) write_bytes(std::vector<uint8_t>(static_cast<size_t>(c.size), 1));
        auto state = make_state();
        try {
            recording::LOAD_RECORDING(names_, drives_, main_window_, state->recording, Language::Japanese);
            ADD_FAILURE() << "no error";
        } catch (const IoError& e) {
            // The message must name the file, whichever of the three failures occurred.
            EXPECT_NE(e.subject().find("abc.dat"), std::string::npos) << e.what();
        }
        EXPECT_EQ(fs::exists(file()), c.size >= 0) << "the load must not create the file";
        EXPECT_EQ(state->recording.SAMPLES(1, 1), 0) << "nothing converted";
    }
}

}  // namespace
}  // namespace atmap
