// One recording's batch run: names from a stem of any length, the out
// folder, a template time whose candidate fails the range check, a
// chart image that cannot be written, and a worker's reused state giving
// what a fresh one gives.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "batch/analyse.hpp"
#include "recording/load.hpp"
#include "recording/synthetic.hpp"
#include "support/scratch.hpp"

namespace atmap::batch {
namespace {

namespace fs = std::filesystem;

TEST(Analyse, LongStemNamesEveryOutputInTheOutFolder) {
    test::ScratchDir dir;
    fs::create_directories(dir / "out");
    recording::write_recording(dir / "a_long_stem.dat", recording::make_synthetic({}).bytes);
    Settings s;
    s.out_dir = dir / "out";
    const Result r = analyse_file(dir / "a_long_stem.dat", s);
    ASSERT_TRUE(r.ok) << r.cause;
    for (const char* name : {"a_long_stemat.txt", "a_long_stemlog.txt", "a_long_stemat1.bmp"})
        EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;
    EXPECT_EQ(test::read_file(dir / "out" / "a_long_stemat.txt").substr(0, 12),
              "          " + std::to_string(r.beats.size()));
}

TEST(Analyse, TemplateOutsideTheSelectionRangeFailsThatRecording) {
    test::ScratchDir dir;
    recording::write_recording(dir / "r.dat", recording::make_synthetic({}).bytes);
    Settings s;
    s.conditions.PRINT_FLAG = 0;
    s.template_ms = 3900;
    const Result r = analyse_file(dir / "r.dat", s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.cause.find("outside 201..3000 ms"), std::string::npos) << r.cause;
    EXPECT_FALSE(fs::exists(dir / "rat.txt"));
}

// No correlation reaches 1.5: the matching leaves no beat, and an earlier
// activation-time file is not replaced by an empty one.
TEST(Analyse, NoMatchedBeatFailsThatRecordingAndWritesNoActivationFile) {
    test::ScratchDir dir;
    recording::write_recording(dir / "r.dat", recording::make_synthetic({}).bytes);
    std::ofstream(dir / "rat.txt", std::ios::binary) << "earlier results";
    Settings s;
    s.conditions.PRINT_FLAG = 0;
    s.conditions.CORR_MIN = 1.5f;
    const Result r = analyse_file(dir / "r.dat", s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.cause.find("no beats to save"), std::string::npos) << r.cause;
    EXPECT_EQ(test::read_file(dir / "rat.txt"), "earlier results");
}

TEST(Analyse, AChartImageThatCannotBeWrittenFailsThatRecordingAfterItsOtherFiles) {
    test::ScratchDir dir;
    recording::write_recording(dir / "r.dat", recording::make_synthetic({}).bytes);
    fs::create_directory(dir / "rat1.bmp");
    const Result r = analyse_file(dir / "r.dat", Settings{});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cause, "cannot write " + (dir / "rat1.bmp").string() + ": Is a directory");
    for (const char* name : {"rat.txt", "rlog.txt", "rat2.bmp"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
}

// A worker's state keeps the last recording's arrays (only what the loader
// does not overwrite is zeroed): filled with a byte pattern, then used for
// another recording and for one that fails half loaded, it must give the
// same files and table as a fresh state.
TEST(Analyse, ReusedStateGivesWhatAFreshOneGives) {
    struct Case {
        int print_flag;
        std::optional<int32_t> template_ms;
    };
    for (const Case c : {Case{1, std::nullopt}, Case{0, 1300}}) {
        SCOPED_TRACE(c.print_flag);
        test::ScratchDir dir;
        for (const char* sub : {"fresh", "reused", "before"}) fs::create_directories(dir / sub);
        recording::SynthOptions other;
        other.seed = 7;
        other.rate_bpm = 95.0;
        other.ectopic_every = 3;
        recording::write_recording(dir / "other.dat", recording::make_synthetic(other).bytes);
        std::vector<uint8_t> half = recording::make_synthetic({}).bytes;
        half.resize(half.size() / 2);
        recording::write_recording(dir / "half.dat", half);
        recording::write_recording(dir / "r.dat", recording::make_synthetic({}).bytes);

        Settings s;
        s.conditions.PRINT_FLAG = c.print_flag;
        s.template_ms = c.template_ms;
        s.out_dir = dir / "fresh";
        const Result fresh = analyse_file(dir / "r.dat", s);
        ASSERT_TRUE(fresh.ok) << fresh.cause;

        const auto state = std::make_unique_for_overwrite<ProgramState>();
        std::memset(static_cast<void*>(state.get()), 0xA5, sizeof *state);
        s.out_dir = dir / "before";
        ASSERT_TRUE(analyse_file(dir / "other.dat", s, *state).ok);
        ASSERT_FALSE(analyse_file(dir / "half.dat", s, *state).ok);
        s.out_dir = dir / "reused";
        const Result reused = analyse_file(dir / "r.dat", s, *state);
        ASSERT_TRUE(reused.ok) << reused.cause;

        EXPECT_EQ(reused.candidates, fresh.candidates);
        EXPECT_EQ(reused.template_time, fresh.template_time);
        ASSERT_EQ(reused.beats.size(), fresh.beats.size());
        for (size_t b = 0; b < fresh.beats.size(); ++b) {
            EXPECT_EQ(reused.beats[b].time_ms, fresh.beats[b].time_ms);
            EXPECT_EQ(reused.beats[b].corr, fresh.beats[b].corr);
            EXPECT_EQ(reused.beats[b].lag_ms, fresh.beats[b].lag_ms);
            EXPECT_EQ(reused.beats[b].at, fresh.beats[b].at);
            EXPECT_EQ(reused.beats[b].atf, fresh.beats[b].atf);
            EXPECT_EQ(reused.beats[b].flags, fresh.beats[b].flags);
        }
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(dir / "fresh")) {
            ++files;
            EXPECT_TRUE(test::read_file(e.path()) == test::read_file(dir / "reused" / e.path().filename()))
                << e.path().filename();
        }
        EXPECT_EQ(files, c.print_flag == 1 ? 4u : 2u);
    }
}

// What the reuse rests on: loading a recording over another leaves nothing
// of the former in the recording's arrays (raw bytes, every row
// of the sample matrix, the rows past the recorded ones zero).
TEST(Analyse, LoadingOverAnotherRecordingLeavesNothingOfIt) {
    const std::vector<uint8_t> bytes = recording::make_synthetic({}).bytes;
    const auto fresh = make_state();
    const auto used = std::make_unique_for_overwrite<ProgramState>();
    std::memset(static_cast<void*>(used.get()), 0xA5, sizeof *used);
    for (ProgramState* st : {fresh.get(), used.get()}) {
        std::memcpy(st->recording.RAW_BYTES, bytes.data(), RECORDING_BYTES);
        recording::CONVERT_RECORDING(st->recording);
    }
    EXPECT_EQ(std::memcmp(&fresh->recording, &used->recording, sizeof(RecordingState)), 0);
}

}  // namespace
}  // namespace atmap::batch

namespace atmap::batch {
namespace {

// A recording with its own T waves and no noise, run with the recovery
// times: every beat's fiducials lie where the truth puts them, and with
// --reference qrs-onset the same instants count from the onset's nearest ms
// (activation times then positive), the classic activation-time file unchanged.
TEST(Analyse, FiducialsAgreeWithTheTruthFromEitherReference) {
    test::ScratchDir dir;
    recording::SynthOptions o;
    o.noise = 0.0;
    o.fractional_timing = true;
    o.recovery = true;
    const auto synth = recording::make_synthetic(o);
    recording::write_recording(dir / "r.dat", synth.bytes);
    Settings s;
    s.conditions.PRINT_FLAG = 0;
    s.recovery = true;
    const Result beat = analyse_file(dir / "r.dat", s);
    ASSERT_TRUE(beat.ok) << beat.cause;
    const std::string at_file = test::read_file(dir / "rat.txt");
    s.qrs_onset_reference = true;
    const Result onset = analyse_file(dir / "r.dat", s);
    ASSERT_TRUE(onset.ok) << onset.cause;
    EXPECT_EQ(test::read_file(dir / "rat.txt"), at_file);
    ASSERT_EQ(beat.beats.size(), onset.beats.size());
    ASSERT_GT(beat.beats.size(), 20u);
    for (size_t i = 0; i < beat.beats.size(); ++i) {
        const analysis::BeatRecord& b = beat.beats[i];
        size_t k = 0;  // the true beat
        while (k + 1 < synth.exact_times.size() && std::abs(synth.exact_times[k] - b.time_ms) > 75.0) ++k;
        ASSERT_FALSE(synth.ectopic[k]);
        ASSERT_TRUE(b.qrs_onset && b.qrs_end) << "beat " << b.beat;
        EXPECT_NEAR(b.time_ms + *b.qrs_onset, synth.qrs_onset[k], 0.5) << "beat " << b.beat;
        EXPECT_NEAR(b.time_ms + *b.qrs_end, synth.qrs_end[k], 0.5) << "beat " << b.beat;
        // A T end only with the next table beat near (not the last, nor one before an ectopic beat).
        const bool near_next = i + 1 < beat.beats.size() && beat.beats[i + 1].time_ms - b.time_ms <= 1300;
        ASSERT_EQ(b.t_end.has_value(), near_next) << "beat " << b.beat;
        if (near_next) {
            EXPECT_NEAR(b.time_ms + *b.t_end, synth.t_end[k], 3.0) << "beat " << b.beat;
        }
        EXPECT_EQ(b.rr.has_value(), i > 0);

        const analysis::BeatRecord& o2 = onset.beats[i];
        EXPECT_EQ(o2.reference_ms, std::round(*b.qrs_onset));
        if (near_next) {
            EXPECT_NEAR(o2.time_ms + o2.reference_ms + *o2.t_end, b.time_ms + *b.t_end, 0.006);
        }
        for (size_t j = 0; j < LEADS; ++j) {
            if (!b.atf[j]) continue;
            EXPECT_GT(*o2.atf[j], 0.0) << "beat " << b.beat << " lead " << j + 1;
            EXPECT_NEAR(*o2.atf[j] + o2.reference_ms, *b.atf[j], 0.006);
            EXPECT_EQ(o2.ari[j], b.ari[j]);
        }
    }
}

}  // namespace
}  // namespace atmap::batch
