// atmap batch against the console: the same recording analysed by a scripted
// operator (conditions typed or accepted, a click, confirm, compute once,
// save, end) and by `atmap batch` with the same conditions and the click's
// time must leave byte-identical files. Also: results independent of
// --jobs, bad recordings reported while the rest are analysed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "beats/detect.hpp"
#include "beats/selection.hpp"
#include "display/plot.hpp"
#include "display/select.hpp"
#include "recording/load.hpp"
#include "recording/synthetic.hpp"
#include "support/scratch.hpp"

namespace atmap {
namespace {

namespace fs = std::filesystem;
using test::read_file;

void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

using test::Outcome;

// The files of a folder (names and bytes), recordings and captured streams
// left out, and the batch's provenance (the console writes none, and its
// times and command line are the run's own: provenance_test reads it).
std::map<std::string, std::string> outputs(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (e.path().extension() == ".dat" || name.rfind("std", 0) == 0 || e.is_directory()) continue;
        if (name.ends_with(".provenance.json")) continue;
        files[name] = read_file(e.path());
    }
    return files;
}

// The pixel of the home view whose click lands nearest the `n`-th candidate
// in the selection range, and the click time (ms) that pixel gives.
struct Click {
    int pixel;
    int32_t ms;
};
Click click_near_candidate(const std::vector<uint8_t>& bytes, const Conditions& conditions, int n) {
    auto st = make_state();
    std::copy(bytes.begin(), bytes.end(), st->recording.RAW_BYTES);
    recording::CONVERT_RECORDING(st->recording);
    st->CONDITIONS = conditions;
    beats::DETECT_R_WAVES(FIRST_RUN_LENGTH, st->recording, conditions, st->beats);
    beats::COMPUTE_DISPLAY_AMPLITUDE(st->beats);
    beats::SORT_CANDIDATES(st->beats);
    display::SET_PLOT_FRAME(st->display.PLOT_FRAME, st->beats.DISPLAY_AMPLITUDE);
    std::vector<int32_t> in_range;
    for (int k = CANDIDATE_SLOTS; k >= 1; --k) {
        const int32_t t = st->beats.SORTED_CANDIDATES(k);
        if (t >= beats::EARLIEST_SELECTION && t <= beats::LATEST_SELECTION) in_range.push_back(t);
    }
    EXPECT_GT(static_cast<int>(in_range.size()), n);
    const int32_t target = in_range.at(static_cast<size_t>(n));
    Click best{0, 0};
    for (int px = 0; px < 1000; ++px) {
        const int32_t ms = display::click_time(st->display.PLOT_FRAME, static_cast<float>(double(px) * 0.001));
        if (best.pixel == 0 || std::abs(ms - target) < std::abs(best.ms - target)) best = {px, ms};
    }
    return best;
}

struct Case {
    const char* name;              // the recording's name (at most six characters: the console's)
    recording::SynthOptions synth;
    std::vector<std::string> dialog;  // the typed conditions
    Conditions conditions;          // what they store
    std::string options;            // the same conditions for batch
    int candidate;                  // which candidate in range the click selects
};

Conditions conditions(int l1, int l2, int l3, float corr, float ratio, int print) {
    Conditions c = default_conditions();
    c.DISPLAY_LEADS(1) = static_cast<int16_t>(l1 + 8);
    c.DISPLAY_LEADS(2) = static_cast<int16_t>(l2 + 8);
    c.DISPLAY_LEADS(3) = static_cast<int16_t>(l3 + 8);
    c.CORR_MIN = corr;
    c.R_RATIO = ratio;
    c.PRINT_FLAG = print;
    return c;
}

recording::SynthOptions synth(uint32_t seed, double rate, double noise, int ectopic) {
    recording::SynthOptions o;
    o.seed = seed;
    o.rate_bpm = rate;
    o.noise = noise;
    o.ectopic_every = ectopic;
    return o;
}

TEST(Batch, WritesWhatTheConsoleWrites) {
    const std::vector<Case> cases = {
        {"abc", synth(1, 70, 6, 12), {"1"}, default_conditions(), "", 1},
        {"fast", synth(5, 110, 10, 5), {"0", "0", "12", "30", "40", "0", "0.9", "1", "0"},
         conditions(12, 30, 40, 0.9f, 0.5f, 0), "--leads 12,30,40 --corr 0.9 --no-charts", 0},
        {"noisy1", synth(9, 60, 25, 4), {"0", "1", "0", "93", "0", "0.4", "1"},
         conditions(13, 23, 37, 0.93f, 0.4f, 1), "--corr 93 --ratio=0.4 --charts", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const fs::path console = dir / "c", data = console / "data" / "map", batch = dir / "b";
        fs::create_directories(data);
        fs::create_directories(batch);
        const recording::SyntheticRecording rec = recording::make_synthetic(c.synth);
        recording::write_recording(data / (std::string(c.name) + ".dat"), rec.bytes);
        recording::write_recording(batch / (std::string(c.name) + ".dat"), rec.bytes);
        const Click click = click_near_candidate(rec.bytes, c.conditions, c.candidate);

        std::string script;
        for (const auto& l : c.dialog) script += l + "\n";
        script += std::string(c.name) + "\ns\n@click " + std::to_string(click.pixel) + " 150\ny\nx\nc\nd\ny\nx\n";
        write_file(dir / "script.txt", script);
        const Outcome session = test::run_shell(std::string(ATMAP_BINARY) + " --console --drive d=" + console.string() + " <" +
                                      (dir / "script.txt").string(), dir.path);
        ASSERT_EQ(session.status, 0) << session.err;

        const Outcome run = test::run_shell(std::string(ATMAP_BINARY) + " batch --jobs 2 --template " + std::to_string(click.ms) + " " +
                                  c.options + " " + batch.string(), dir.path);
        ASSERT_EQ(run.status, 0) << run.out << run.err;

        const auto expected = outputs(data);
        const auto got = outputs(batch);
        ASSERT_GE(expected.size(), c.conditions.PRINT_FLAG == 1 ? 3u : 2u);
        EXPECT_EQ(got.size(), expected.size());
        for (const auto& [name, bytes] : expected) {
            ASSERT_TRUE(got.count(name)) << name;
            EXPECT_TRUE(got.at(name) == bytes) << name << " differs";
        }
    }
}

// Several recordings, one folder, --jobs 1 and --jobs 4: the same files and tables.
TEST(Batch, ResultsDoNotDependOnJobs) {
    test::ScratchDir dir;
    const fs::path in = dir / "in";
    fs::create_directories(in / "sub");
    for (uint32_t seed = 1; seed <= 5; ++seed)
        recording::write_recording((seed == 5 ? in / "sub" : in) / ("r" + std::to_string(seed) + ".dat"),
                                   recording::make_synthetic(synth(seed, 60 + 10 * seed, 8, 6)).bytes);
    std::map<std::string, std::string> first;
    for (const int jobs : {1, 4}) {
        const fs::path out = dir / ("out" + std::to_string(jobs));
        const Outcome r = test::run_shell(std::string(ATMAP_BINARY) + " batch --recursive --jobs " + std::to_string(jobs) +
                                " --out " + out.string() + " --table " + (out / "beats.csv").string() + " --summary " +
                                (out / "summary.csv").string() + " " + in.string(), dir.path);
        ASSERT_EQ(r.status, 0) << r.err;
        auto files = outputs(out);
        EXPECT_GE(files.size(), 5u * 3 + 2) << jobs;  // at, log and a page or more each, two tables
        if (first.empty()) first = files;
        else EXPECT_TRUE(files == first) << "--jobs " << jobs << " wrote other files";
    }
}

// The tables are written as the recordings finish and each recording's maps
// by its worker: in any order of finishing, the tables keep the files' order
// (a failed recording's row in its place), and every output, the maps and
// the summary on stdout included, is the same for 1, 3 and 8 jobs.
TEST(Batch, StreamedTablesAndWorkersMapsDoNotDependOnJobs) {
    test::ScratchDir dir;
    const fs::path in = dir / "in";
    fs::create_directories(in);
    for (uint32_t seed = 1; seed <= 7; ++seed)
        recording::write_recording(in / ("r" + std::to_string(seed) + ".dat"),
                                   recording::make_synthetic(synth(seed, 55 + 9 * seed, 4 + seed, seed % 3)).bytes);
    write_file(in / "r4short.dat", std::string(1000, 'x'));  // fails between the others
    std::map<std::string, std::string> first;
    std::string first_out;
    for (const int jobs : {1, 3, 8}) {
        const fs::path out = dir / ("out" + std::to_string(jobs));
        const Outcome r = test::run_shell(std::string(ATMAP_BINARY) + " batch --no-charts --recovery --jobs " +
                                              std::to_string(jobs) + " --out " + out.string() + " --maps " +
                                              (out / "maps").string() + " --table " + (out / "beats.csv").string() +
                                              " --summary " + (out / "summary.csv").string() + " " + in.string(),
                                          dir.path);
        ASSERT_EQ(r.status, 1) << r.err;  // the short recording
        auto files = outputs(out);
        for (auto& [name, bytes] : outputs(out / "maps")) files["maps/" + name] = bytes;
        EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const auto& f) { return f.first.rfind("maps/", 0) == 0; }),
                  7 * 9);  // median, spread, contact sheet of three measures each
        const std::string& summary = files["summary.csv"];
        EXPECT_LT(summary.find("r3.dat"), summary.find("r4short.dat"));
        EXPECT_LT(summary.find("r4short.dat"), summary.find("r5.dat"));
        if (first.empty()) {
            first = files;
            first_out = r.out;
        } else {
            EXPECT_TRUE(files == first) << "--jobs " << jobs << " wrote other files";
            EXPECT_EQ(r.out, first_out) << "--jobs " << jobs;
        }
    }
}

// Bad recordings are reported with their causes; the good one is analysed.
TEST(Batch, BadRecordingsAreReportedAndTheRestAnalysed) {
    test::ScratchDir dir;
    const fs::path in = dir / "in";
    fs::create_directories(in / "folder.dat");
    recording::write_recording(in / "good.dat", recording::make_synthetic(synth(3, 70, 6, 0)).bytes);
    write_file(in / "short.dat", std::string(1000, 'x'));
    recording::write_recording(in / "zeros.dat", std::vector<uint8_t>(RECORDING_BYTES, 0));
    const Outcome r = test::run_shell(std::string(ATMAP_BINARY) + " batch --no-charts --summary " + (dir / "s.csv").string() + " " +
                            in.string() + " " + (in / "folder.dat").string() + " " + (dir / "missing.dat").string(),
                        dir.path);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::exists(in / "goodat.txt"));
    EXPECT_TRUE(fs::exists(in / "goodlog.txt"));
    EXPECT_FALSE(fs::exists(in / "shortat.txt"));
    EXPECT_FALSE(fs::exists(in / "zerosat.txt"));
    const std::string summary = read_file(dir / "s.csv");
    const std::string in_s = in.string(), dir_s = dir.path.string();
    for (const std::string& row :
         {in_s + "/good.dat,ok,", in_s + "/short.dat,failed,,,,,,", in_s + "/zeros.dat,failed,,,,,,no data",
          dir_s + "/missing.dat,failed,,,,,,no such file"})
        EXPECT_NE(summary.find(row), std::string::npos) << row << "\n" << summary;
    EXPECT_NE(r.err.find("short.dat: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("missing.dat: no such file"), std::string::npos) << r.err;
    // A folder named like a recording is taken as a folder: it holds none.
    EXPECT_EQ(r.out.find("folder.dat"), std::string::npos) << r.out;
}

// A recording whose beats are lost (broad noise and a third of the beats
// ectopic: 11 of 38 candidates match, fewer than the 75 % a recording is
// trusted with) is warned of, in the summary and on stdout; only --strict
// makes that a failure. (One whose matching leaves no beat at all fails:
// there is nothing to save.)
TEST(Batch, LostBeatsAreWarnedOfAndFailOnlyWhenStrict) {
    test::ScratchDir dir;
    recording::SynthOptions o;
    o.seed = 13;
    o.noise = 45;
    o.ectopic_every = 3;
    recording::write_recording(dir / "r.dat", recording::make_synthetic(o).bytes);
    for (const bool strict : {false, true}) {
        const Outcome r = test::run_shell(std::string(ATMAP_BINARY) + " batch --no-charts " +
                                              (strict ? "--strict " : "") + "--summary " + (dir / "s.csv").string() +
                                              " " + (dir / "r.dat").string(),
                                          dir.path);
        EXPECT_EQ(r.status, strict ? 1 : 0) << r.err;
        EXPECT_NE(r.out.find("warn: few_matched"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1 of 1 recordings warned of"), std::string::npos) << r.out;
        const std::string summary = read_file(dir / "s.csv");
        EXPECT_NE(summary.find("/r.dat,warn,"), std::string::npos) << summary;
        EXPECT_NE(summary.find(",38,11,"), std::string::npos) << summary;  // candidates, beats
        EXPECT_NE(summary.find(",few_matched"), std::string::npos) << summary;
    }
}

// The maps of a batch run are the maps `atmap map` draws from its table,
// with the same layout and isochrone step: the same files, byte for byte.
TEST(Batch, MapsEqualTheMapsOfItsTable) {
    test::ScratchDir dir;
    for (uint32_t seed = 1; seed <= 2; ++seed)
        recording::write_recording(dir / ("r" + std::to_string(seed) + ".dat"),
                                   recording::make_synthetic(synth(seed, 40 + 5 * seed, 10, 6)).bytes);
    std::string vest = "lead,x,y,panel\n";
    for (int j = 1; j <= 64; ++j)
        vest += std::to_string(j) + "," + std::to_string((j - 1) % 4) + "," + std::to_string(-(j - 1) / 8) + "," +
                ((j - 1) % 8 < 4 ? "right" : "left") + "\n";
    write_file(dir / "vest.csv", vest);
    const std::string layout = " --layout " + (dir / "vest.csv").string() + " --isochrone 4";
    const Outcome batch = test::run_shell(std::string(ATMAP_BINARY) + " batch --no-charts --jobs 2 --table " +
                                    (dir / "t.csv").string() + " --maps " + (dir / "batch").string() +
                                    " --maps-per-beat" + layout + " " + (dir / "r1.dat").string() + " " +
                                    (dir / "r2.dat").string(),
                                dir.path);
    ASSERT_EQ(batch.status, 0) << batch.err;
    const Outcome map = test::run_shell(std::string(ATMAP_BINARY) + " map " + (dir / "t.csv").string() + " --out " +
                                  (dir / "map").string() + " --per-beat" + layout,
                              dir.path);
    ASSERT_EQ(map.status, 0) << map.err;
    const auto from_batch = outputs(dir / "batch");
    const auto from_table = outputs(dir / "map");
    EXPECT_GT(from_batch.size(), 2u * 3 + 30);  // median, spread and sheet, and every beat, of both
    EXPECT_TRUE(from_batch.count("r1_median.png") && from_batch.count("r2_beats.png") &&
                from_batch.count("r2_beat001.png"));
    EXPECT_TRUE(from_batch == from_table);
    // The table has the sub-millisecond columns the maps use.
    EXPECT_NE(read_file(dir / "t.csv").find(",atf_01,"), std::string::npos);
}

// Times from the QRS onset: the table says where each row counts from
// (ref_ms), the maps drawn from it are the batch's own (their colour bar
// names the onset), and both differ from the beat-referenced ones.
TEST(Batch, QrsOnsetReferenceReachesTheTableAndTheMaps) {
    test::ScratchDir dir;
    recording::SynthOptions o = synth(3, 70, 6, 12);
    o.recovery = true;
    recording::write_recording(dir / "r.dat", recording::make_synthetic(o).bytes);
    const auto run = [&](const std::string& options, const std::string& name) {
        const Outcome out = test::run_shell(std::string(ATMAP_BINARY) + " batch --no-charts --recovery" + options +
                                                " --table " + (dir / (name + ".csv")).string() + " --maps " +
                                                (dir / name).string() + " " + (dir / "r.dat").string(),
                                            dir.path);
        EXPECT_EQ(out.status, 0) << out.err;
    };
    run("", "beat");
    run(" --reference qrs-onset", "onset");
    const std::string beat = read_file(dir / "beat.csv"), onset = read_file(dir / "onset.csv");
    EXPECT_EQ(beat.find("ref_ms"), std::string::npos);
    EXPECT_NE(onset.substr(0, onset.find('\r')).find(",ari_sd_ms,ref_ms"), std::string::npos);
    const Outcome map = test::run_shell(std::string(ATMAP_BINARY) + " map " + (dir / "onset.csv").string() + " --out " +
                                            (dir / "map").string(),
                                        dir.path);
    ASSERT_EQ(map.status, 0) << map.err;
    const auto from_batch = outputs(dir / "onset"), from_table = outputs(dir / "map"), from_beat = outputs(dir / "beat");
    ASSERT_EQ(from_table.size(), 3u);  // the activation maps (the batch also drew the rt and ARI ones)
    for (const auto& [name, bytes] : from_table) {
        ASSERT_TRUE(from_batch.count(name)) << name;
        EXPECT_TRUE(from_batch.at(name) == bytes) << name;
        EXPECT_FALSE(from_beat.at(name) == bytes) << name;
    }
}

TEST(Batch, BadCommandLinesExitWithTwo) {
    test::ScratchDir dir;
    write_file(dir / "notes.txt", "x");
    for (const std::string& args : std::vector<std::string>{"--corr 1.5 x.dat", "--leads 0,2,3 x.dat", "--frobnicate x.dat", "",
                                   (dir / "notes.txt").string(), "--template soon x.dat", "--jobs 0 x.dat",
                                   "--maps m --layout " + (dir / "notes.txt").string() + " x.dat"}) {
        const Outcome r = test::run_shell(std::string(ATMAP_BINARY) + " batch " + args, dir.path);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("atmap batch: "), std::string::npos) << args;
    }
}

}  // namespace
}  // namespace atmap
