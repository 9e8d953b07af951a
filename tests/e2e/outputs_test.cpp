// The outputs of a console run tried as a broken machine or a hostile folder
// would: a chart image whose name is taken by a folder, a full disk (a small
// tmpfs in a private mount namespace; skipped where mounting is not
// allowed), links planted at output names, and pages left by an earlier run
// of the same name. Each case runs the real binary on a synthetic recording.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/synthetic.hpp"
#include "support/scratch.hpp"

namespace fs = std::filesystem;
using atmap::test::read_file;

namespace {

// Defaults (print mode), the name, a selection, a compute, a save, exit.
const std::string kSession = "1\nabc\ns\n@click 150 150\ny\nx\nc\nd\ny\nx\n";
const std::string kSaved = " ACT_fileを作成保存しました。";
constexpr long kRecordingBytes = 4608000;

const std::vector<uint8_t>& recording() {
    static const auto bytes = atmap::recording::make_synthetic(atmap::recording::SynthOptions{}).bytes;
    return bytes;
}

struct Result {
    int status = -1;
    std::string out, err;
};

class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir / "data" / "map";
        fs::create_directories(folder);
        recording_file = dir / "recording.dat";
        atmap::recording::write_recording(recording_file, recording());
    }

    // Runs a console session in a shell after `prepare` (shell commands run
    // in the same shell, e.g. a mount); `after` runs before the shell ends.
    Result run(const std::string& prepare = "", const std::string& after = "", const std::string& wrapper = "",
               const std::string& script = kSession) {
        const fs::path in = dir / "script.txt", out = dir / "stdout.txt", err = dir / "stderr.txt",
                       status = dir / "status.txt";
        { std::ofstream(in, std::ios::binary) << script; }
        const std::string inner = prepare + (prepare.empty() ? "" : " && ") + "{ " + ATMAP_BINARY +
                                  " --console --drive d=" + dir.path.string() + " <" + in.string() + " >" +
                                  out.string() + " 2>" + err.string() + "; echo $? >" + status.string() + "; }" +
                                  (after.empty() ? "" : "; " + after);
        const std::string cmd = wrapper + "sh -c '" + inner + "'";
        Result r;
        if (std::system(cmd.c_str()) == -1 || !fs::exists(status)) return r;
        r.status = std::stoi(read_file(status));
        r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

    void copy_recording() { fs::copy_file(recording_file, folder / "abc.dat"); }

    // What a failed write could have left: any name but the expected ones.
    std::vector<std::string> names_in(const fs::path& where) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(where)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    atmap::test::ScratchDir dir;
    fs::path folder, recording_file;
};

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST_F(Outputs, AnImageThatCannotBeWrittenIsReportedTheRunGoesOnAndEndsWithFour) {
    copy_recording();
    fs::create_directory(folder / "abcat1.bmp");  // before: skipped silently, status 0
    const Result r = run();
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_TRUE(contains(r.err, "atmap: cannot write d:\\data\\map\\abcat1.bmp: Is a directory\n")) << r.err;
    EXPECT_TRUE(contains(r.out, kSaved));  // the save after the compute still ran
    EXPECT_TRUE(fs::is_directory(folder / "abcat1.bmp"));
    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"abc.dat", "abcat.txt", "abcat1.bmp", "abcat2.bmp", "abclog.txt"}));
}

// A tmpfs just larger than the recording, in a mount namespace of its own,
// that leaves `free_kb` beside it and an old activation file and image; the
// outputs are copied out before the namespace goes.
class FullDisk : public Outputs {
protected:
    Result run_on_tmpfs(long free_kb, const std::string& script = kSession) {
        const std::string saved = (dir / "saved").string();
        fs::create_directories(saved);
        const std::string f = folder.string();
        const std::string size_kb = std::to_string(kRecordingBytes / 1024 + 8 + free_kb);
        const std::string prepare = "mount -t tmpfs -o size=" + size_kb + "k tmpfs " + f + " && cp " +
                                    recording_file.string() + " " + f + "/abc.dat && printf old >" + f +
                                    "/abcat.txt && printf old >" + f + "/abcat1.bmp";
        const std::string after = "rm " + f + "/abc.dat; cp -a " + f + "/. " + saved;
        Result r = run(prepare, after, "unshare -m ", script);
        if (r.status < 0) return r;
        folder_after = saved;
        return r;
    }
    fs::path folder_after;
};

bool can_mount() {
    return std::system("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs /mnt' >/dev/null 2>&1") == 0;
}

TEST_F(FullDisk, ImagesThatDoNotFitAreReportedOldOnesStayNoPartialFileIsLeft) {
    if (!can_mount()) GTEST_SKIP() << "this machine cannot mount a tmpfs in a private mount namespace";
    const Result r = run_on_tmpfs(96);  // room for the log and the activation times, not for a 2.2 MB image
    ASSERT_EQ(r.status, 4) << r.err;
    EXPECT_TRUE(contains(r.err, "atmap: cannot write d:\\data\\map\\abcat1.bmp: No space left on device\n")) << r.err;
    EXPECT_EQ(read_file(folder_after / "abcat1.bmp"), "old");
    EXPECT_NE(read_file(folder_after / "abcat.txt"), "old");
    EXPECT_EQ(names_in(folder_after), (std::vector<std::string>{"abcat.txt", "abcat1.bmp", "abclog.txt"}));
}

TEST_F(FullDisk, AnActivationFileThatDoesNotFitLeavesTheOldOneWhole) {
    if (!can_mount()) GTEST_SKIP() << "this machine cannot mount a tmpfs in a private mount namespace";
    // Before, the old file was truncated and a partial one left.
    const Result r = run_on_tmpfs(16);  // room for the log (4.7 kB), not for the activation times (27 kB)
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "atmap: cannot write d:\\data\\map\\abcat.txt: No space left on device\n")) << r.err;
    EXPECT_EQ(read_file(folder_after / "abcat.txt"), "old");
    EXPECT_EQ(read_file(folder_after / "abcat1.bmp"), "old");
    EXPECT_EQ(names_in(folder_after), (std::vector<std::string>{"abcat.txt", "abcat1.bmp", "abclog.txt"}));
}

TEST_F(FullDisk, ALogThatCannotBeFlushedAtTheEndIsReportedWhateverEndedTheRun) {
    if (!can_mount()) GTEST_SKIP() << "this machine cannot mount a tmpfs in a private mount namespace";
    // The input ends after a selection: its log record, still buffered, meets
    // the full disk only when the log is closed on the way out.
    const Result r = run_on_tmpfs(0, "1\nabc\ns\n@click 150 150\ny\nx\n");
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "atmap: cannot write d:\\data\\map\\abclog.txt: No space left on device\n")) << r.err;
}

TEST_F(Outputs, LinksPlantedAtOutputNamesAreReplacedNotFollowed) {
    copy_recording();
    const fs::path outside_at = dir / "outside.txt", outside_bmp = dir / "outside.bmp";
    std::ofstream(outside_at) << "not yours";
    std::ofstream(outside_bmp) << "not yours";
    fs::create_symlink(outside_at, folder / "abcat.txt");
    fs::create_symlink(outside_bmp, folder / "abcat1.bmp");
    const Result r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(outside_at), "not yours");
    EXPECT_EQ(read_file(outside_bmp), "not yours");
    for (const char* name : {"abcat.txt", "abcat1.bmp"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << name;
    }
    EXPECT_EQ(fs::file_size(folder / "abcat1.bmp"), 54u + 1000u * 750u * 3u);
}

TEST_F(Outputs, ALinkAtTheLogNameIsRefused) {
    copy_recording();
    const fs::path outside = dir / "outside.txt";
    std::ofstream(outside) << "not yours";
    fs::create_symlink(outside, folder / "abclog.txt");
    const Result r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "atmap: cannot open d:\\data\\map\\abclog.txt: it is a symbolic link, which is not "
                                "followed\n"))
        << r.err;
    EXPECT_EQ(read_file(outside), "not yours");
}

TEST_F(Outputs, PagesLeftByAnEarlierRunOfTheNameAreRemoved) {
    copy_recording();
    // An earlier run left five pages; this one fills two.
    for (int p = 1; p <= 5; ++p) std::ofstream(folder / ("abcat" + std::to_string(p) + ".bmp")) << "earlier run";
    const std::vector<std::string> others = {"abcat6.bmp", "abcat3.bmp.keep", "ABCAT3.BMP", "xyzat3.bmp"};
    for (const auto& n : others) std::ofstream(folder / n) << "not a page of this name";
    const Result r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(folder / "abcat2.bmp"), 54u + 1000u * 750u * 3u);
    std::vector<std::string> expected = {"abc.dat", "abcat.txt", "abcat1.bmp", "abcat2.bmp", "abclog.txt"};
    expected.insert(expected.end(), others.begin(), others.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(folder), expected);
}

}  // namespace
