// atmap batch against a hostile user or a failing machine: a bad entry of a
// folder fails alone, outputs never overwrite inputs, a stop signal ends the
// run in order, resources stay bounded and names reach the terminal escaped.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "recording/synthetic.hpp"
#include "support/scratch.hpp"

namespace atmap {
namespace {

namespace fs = std::filesystem;

// The arguments are pasted into a shell command line run in dir. --no-charts is always given here,
// so only the text outputs are made.
test::Outcome batch(const test::ScratchDir& dir, const std::string& args) {
    return test::run_shell(std::string(ATMAP_BINARY) + " batch --no-charts " + args, dir.path);
}

// Every name gets the same synthetic recording. A name may hold a subfolder, which is created
// first.
void write_recordings(const fs::path& folder, std::initializer_list<const char*> names) {
    fs::create_directories(folder);
    const std::vector<uint8_t> bytes = recording::make_synthetic({}).bytes;
    for (const char* name : names) recording::write_recording(folder / name, bytes);
}

// Counts entries whose names start with a dot, anywhere below the folder. The tests use it to find
// temporary files left behind.
size_t hidden_files(const fs::path& folder) {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        n += e.path().filename().string().front() == '.';
    return n;
}

// A link that points at itself cannot be opened. The other two recordings still get their "at.txt"
// outputs, and the run ends with status 1. The summary records the link as failed.
TEST(BatchRobustness, ALinkLoopInAFolderFailsAloneWithItsCause) {
    test::ScratchDir dir;
    write_recordings(dir / "in", {"a.dat", "b.dat"});
    fs::create_symlink("x.dat", dir / "in" / "x.dat");  // points at itself
    const auto r = batch(dir, "--summary " + (dir / "s.csv").string() + " " + (dir / "in").string());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(fs::exists(dir / "in" / "aat.txt"));
    EXPECT_TRUE(fs::exists(dir / "in" / "bat.txt"));
    EXPECT_NE(r.err.find("x.dat: Too many levels of symbolic links"), std::string::npos) << r.err;
    EXPECT_NE(test::read_file(dir / "s.csv").find("x.dat,failed"), std::string::npos);
}

// Unreadable subfolders are only unreadable to another user than root.
TEST(BatchRobustness, AnUnreadableSubfolderFailsAloneWithItsCause) {
    test::ScratchDir dir;
    write_recordings(dir / "in", {"a.dat"});
    write_recordings(dir / "in" / "locked", {"b.dat"});
    write_recordings(dir / "in" / "open", {"c.dat"});
    // The folders are opened to everyone so that the unprivileged user below can walk and write
    // them. Only "locked" is closed.
    fs::permissions(dir.path, fs::perms::all);
    fs::permissions(dir / "in", fs::perms::all);
    fs::permissions(dir / "in" / "open", fs::perms::all);
    fs::permissions(dir / "in" / "locked", fs::perms::none);
    std::string as_user;
    // Root ignores folder permissions, so the run is started as uid and gid 65534 through setpriv.
    // Without setpriv, the test is skipped.
    if (::geteuid() == 0) {
        if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "no setpriv to drop root";
        as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const auto r = test::run_shell(as_user + ATMAP_BINARY + " batch --no-charts --recursive " + (dir / "in").string(),
                                   dir.path);
    // The permissions are restored before the checks so the scratch folder can be removed even if
    // a check fails.
    fs::permissions(dir / "in" / "locked", fs::perms::all);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(fs::exists(dir / "in" / "aat.txt"));
    EXPECT_TRUE(fs::exists(dir / "in" / "open" / "cat.txt"));
    EXPECT_NE(r.err.find("locked: cannot read the folder: Permission denied"), std::string::npos) << r.err;
}

// Each case is refused with status 2 before any recording is analysed. The cases cover a table
// onto an input, a summary onto an input, a table onto the --channels file, and a table or chart
// named like a recording's own output. They also cover two options whose paths differ only by
// "./".
TEST(BatchRobustness, AnOutputThatWouldOverwriteAnInputOrAnotherOutputIsRefused) {
    test::ScratchDir dir;
    write_recordings(dir / "k", {"r1.dat", "r2.dat"});
    fs::create_directories(dir / "o");
    const std::string k = (dir / "k").string(), o = (dir / "o").string();
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"--table " + k + "/r1.dat " + k + "/r2.dat", "would overwrite a recording"},  // a forgotten name
        {"--summary " + k + "/r1.dat " + k, "would overwrite the recording " + k + "/r1.dat"},
        {"--channels " + o + "/m.csv --table " + o + "/m.csv " + k, "would overwrite --channels"},
        {"--out " + o + " --table " + o + "/r1at.txt " + k, "is also an output of a recording of this run"},
        {"--charts --out " + o + " --table " + o + "/r1at2.bmp " + k, "is also an output of a recording of this run"},
        {"--table " + o + "/t.csv --summary " + o + "/./t.csv " + k, "is also --table"},
    };
    { std::ofstream(dir / "o" / "m.csv") << "channel,source\n9,1\n"; }
    const std::string before = test::read_file(dir / "k" / "r1.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const auto r = batch(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // The input's bytes are compared whole, and no output of r1 exists, so none of the refused
    // runs wrote anything.
    EXPECT_TRUE(test::read_file(dir / "k" / "r1.dat") == before);
    EXPECT_FALSE(fs::exists(dir / "k" / "r1at.txt"));  // nothing ran
}

TEST(BatchRobustness, MapsOfTwoRecordingsWithOneStemAreRefused) {
    test::ScratchDir dir;
    // The second name holds a backslash in a POSIX file name. The refusal shows that it would give
    // the same map file names as r1.dat.
    write_recordings(dir / "in", {"r1.dat", "x\\r1.dat"});
    const auto r = batch(dir, "--maps " + (dir / "maps").string() + " " + (dir / "in").string());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("their maps would be written to the same files"), std::string::npos) << r.err;
}

TEST(BatchRobustness, AStopSignalEndsTheRunInOrder) {
    test::ScratchDir dir;
    write_recordings(dir / "in", {"r000.dat"});
    // The 59 links named r001 to r059 make 60 recordings from one file.
    for (int i = 1; i < 60; ++i) {
        const std::string name = "r" + std::string(i < 10 ? "00" : "0") + std::to_string(i) + ".dat";
        fs::create_symlink(dir / "in" / "r000.dat", dir / "in" / name);
    }
    const std::string command = std::string(ATMAP_BINARY) + " batch --charts --jobs 1 --out " + (dir / "out").string() +
                                " --table " + (dir / "t.csv").string() + " --summary " + (dir / "s.csv").string() +
                                " " + (dir / "in").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child moves into its own process group and runs the command through sh. With "exec", sh
    // is replaced by the binary, so pid is the process that gets the signal. 127 is the exit if
    // execl fails.
    if (pid == 0) {
        ::setpgid(0, 0);
        const std::string redirected = "exec " + command + " >" + (dir / "stdout.txt").string() + " 2>" +
                                       (dir / "stderr.txt").string();
        ::execl("/bin/sh", "sh", "-c", redirected.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Once the first recording is written, ask it to stop.
    for (int i = 0; i < 600 && !fs::exists(dir / "out" / "r000at.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const std::string err = test::read_file(dir / "stderr.txt");
    // A run that finished before the signal has nothing to check, so the test is skipped.
    if (err.find("interrupted") == std::string::npos) GTEST_SKIP() << "the run ended before the signal came";
    // 130 is 128 + SIGINT (2). No dot-named temporary files may remain in the output folder.
    EXPECT_EQ(WEXITSTATUS(status), 130) << err;
    EXPECT_EQ(hidden_files(dir / "out"), 0u);
    // The tables hold what finished: each row of the summary has its files.
    const std::string summary = test::read_file(dir / "s.csv");
    size_t rows = 0;
    for (const auto& e : fs::directory_iterator(dir / "out"))
        rows += e.path().string().ends_with("at.txt");
    EXPECT_GE(rows, 1u);
    EXPECT_LT(rows, 60u);
    EXPECT_EQ(static_cast<size_t>(std::count(summary.begin(), summary.end(), '\n')), rows + 1) << summary;
    EXPECT_NE(test::read_file(dir / "stdout.txt").find("r000.dat"), std::string::npos);
    EXPECT_NE(err.find("interrupted by SIGINT: " + std::to_string(rows) + " of 60 recordings analysed"),
              std::string::npos)
        << err;
}

TEST(BatchRobustness, OutputFolderProblemsAreNamed) {
    test::ScratchDir dir;
    write_recordings(dir / "in", {"a.dat"});
    // Another run holding the output folder.
    fs::create_directories(dir / "busy");
    // An exclusive flock on the output folder stands in for another run. The lock is released once
    // the run has been refused.
    const int fd = ::open((dir / "busy").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    auto r = batch(dir, "--out " + (dir / "busy").string() + " " + (dir / "in").string());
    ::close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("another atmap batch is writing there"), std::string::npos) << r.err;
    // An output folder that cannot be made: its own cause, before any recording.
    r = batch(dir, "--out " + (dir / "in" / "a.dat" / "sub").string() + " " + (dir / "in").string());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create the folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
}

TEST(BatchRobustness, WorkersNotesAndNamesStaySane) {
    test::ScratchDir dir;
    write_recordings(dir / "in", {"ok.dat", "bell\x07.dat"});
    // A valid recording followed by 5 extra bytes. The note shows that only the first 4,608,000
    // bytes are read, and the run still ends with status 0.
    std::string longer = test::read_file(dir / "in" / "ok.dat") + "extra";
    { std::ofstream(dir / "in" / "long.dat", std::ios::binary) << longer; }
    // The huge --jobs is lowered with a note rather than refused.
    const auto r = batch(dir, "--jobs 100000 " + (dir / "in").string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("--jobs 100000 lowered to "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("long.dat: note: the file holds 4,608,005 bytes: only the first 4,608,000"),
              std::string::npos)
        << r.err;
    // The bell byte in a name reaches standard output as the text "\x07", never as the raw byte.
    EXPECT_NE(r.out.find("bell\\x07.dat"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace atmap
