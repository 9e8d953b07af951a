// One recording's batch run: names from a stem of any length, the out
// folder, and a template time whose candidate fails the range check.
#include <gtest/gtest.h>

#include "batch/analyse.hpp"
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
    const Result r = ANALYSE_RECORDING(dir / "a_long_stem.dat", s);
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
    const Result r = ANALYSE_RECORDING(dir / "r.dat", s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.cause.find("outside 201..3000 ms"), std::string::npos) << r.cause;
    EXPECT_FALSE(fs::exists(dir / "rat.txt"));
}

}  // namespace
}  // namespace atmap::batch
