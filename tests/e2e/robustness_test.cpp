// The console program tried as a hostile user would: names holding control
// bytes, recordings that are no regular file or too long, a working folder
// removed under it, a full stdout, and SIGINT/SIGTERM in the middle of a
// run. Each case runs the real binary on a synthetic recording.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "recording/synthetic.hpp"
#include "support/scratch.hpp"

namespace fs = std::filesystem;
using atmap::test::read_file;

namespace {

const std::string kMenu = " 波形選択(s), 全波形計算(c),保存(d), 戻る(o), 終了(x)";
const std::string kRefused = " ファイル名に使えない文字があります。";

const std::vector<uint8_t>& recording() {
    static const auto bytes = atmap::recording::make_synthetic(atmap::recording::SynthOptions{}).bytes;
    return bytes;
}

struct Result {
    int status = -1;  // exit status, or 128 + signal when killed
    std::string out, err;
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class Robustness : public ::testing::Test {
protected:
    void SetUp() override {
        folder = dir.path / "data" / "map";
        fs::create_directories(folder);
    }

    void write_recording(const std::string& name, std::vector<uint8_t> bytes = recording()) {
        atmap::recording::write_recording(folder / name, bytes);
    }

    // Runs atmap in the console with the script on stdin; `shell_prefix`
    // runs before it in the same shell, `out` is where stdout goes.
    Result run(const std::string& script, const std::string& shell_prefix = "", std::string out = "") {
        const fs::path in = dir / "script.txt", out_file = dir / "stdout.txt", err = dir / "stderr.txt";
        { std::ofstream(in, std::ios::binary) << script; }
        if (out.empty()) out = out_file.string();
        const std::string cmd = shell_prefix + std::string(ATMAP_BINARY) + " --console --drive d=" + dir.path.string() +
                                " <" + in.string() + " >" + out + " 2>" + err.string();
        const int w = std::system(("sh -c '" + cmd + "'").c_str());
        Result r;
        r.status = WIFEXITED(w) ? WEXITSTATUS(w) : 128 + WTERMSIG(w);
        r.out = fs::exists(out_file) ? read_file(out_file) : "";
        r.err = read_file(err);
        return r;
    }

    atmap::test::ScratchDir dir;
    fs::path folder;
};

// A script: defaults accepted, the names, a selection, a compute, a save, exit.
std::string full_session(const std::string& names) {
    return "1\n" + names + "s\n@click 150 150\ny\nx\nc\nd\ny\nx\n";
}

TEST_F(Robustness, ControlBytesInTheNameAreRefusedAndAskedAgain) {
    // Before, "x<NUL>" named the host file "x" for the recording and then for the log.
    const std::vector<uint8_t> other(4608000, 0x11);
    write_recording("x", other);
    write_recording("abc.dat");
    const std::string names = std::string("x\0\n", 3) + "a\tb\n" + "\x1b\n" + "z\x7f\n" + "abc\n";
    auto r = run(full_session(names));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.out, kRefused), 4);
    EXPECT_EQ(read_file(folder / "x"), std::string(other.begin(), other.end()));
    EXPECT_TRUE(fs::exists(folder / "abcat.txt"));
    EXPECT_TRUE(fs::exists(folder / "abclog.txt"));
    for (const auto& e : fs::directory_iterator(folder)) {  // nothing named after a refused name
        const std::string n = e.path().filename().string();
        EXPECT_TRUE(n == "x" || n.rfind("abc", 0) == 0) << n;
    }
}

// A dialog answer with control bytes is no number: asked again, never written out.
TEST_F(Robustness, AnAnswerWithControlBytesIsAskedAgain) {
    write_recording("abc.dat");
    auto r = run(std::string("1\0x\n", 4));
    EXPECT_EQ(r.status, 3);  // the input ends at the question asked again
    EXPECT_NE(r.out.find("\n 数字で入れてください。\n 条件は以上でいいですか？ y or n  (1/0)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\0'), std::string::npos);
    EXPECT_EQ(r.err.find('\0'), std::string::npos);
}

TEST_F(Robustness, ARecordingThatIsNoRegularFileIsRefusedBeforeReading) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},  // would block forever
        {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},       // would read as data
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(folder / "abc.dat");
        c.make(folder / "abc.dat");
        auto r = run(full_session("abc\n"), "timeout 20 ");
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find("abc.dat: it is " + std::string(c.what)), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(folder / "abclog.txt")) << c.what;
    }
}

TEST_F(Robustness, ALongerRecordingIsReadAsBeforeAndTheOperatorToldOnce) {
    write_recording("abc.dat");
    const Result exact = run(full_session("abc\n"));
    ASSERT_EQ(exact.status, 0) << exact.err;
    const std::string exact_at = read_file(folder / "abcat.txt");
    auto longer = recording();
    longer.resize(longer.size() + 10, 0x7F);
    write_recording("abc.dat", longer);
    const Result r = run(full_session("abc\n"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, exact.out);  // the transcript stays the classic one
    EXPECT_EQ(read_file(folder / "abcat.txt"), exact_at);
    EXPECT_EQ(count(r.err, "4,608,010 bytes"), 1) << r.err;
    EXPECT_EQ(exact.err.find("bytes"), std::string::npos) << exact.err;
}

TEST_F(Robustness, ARemovedWorkingFolderEndsWithAMessageNotACoreDump) {
    const fs::path gone = dir / "gone";
    fs::create_directory(gone);
    auto r = run("1\nabc\n", "cd " + gone.string() + " && rmdir " + gone.string() + " && ");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("atmap: "), std::string::npos) << r.err;
}

TEST_F(Robustness, AFullStdoutEndsWithStatusOne) {
    write_recording("abc.dat");
    auto r = run(full_session("abc\n"), "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
}

// SIGINT and SIGTERM while the program waits after a compute: the run ends
// with 128 + the signal and the log holds every record, as after "x".
TEST_F(Robustness, StopSignalsEndTheRunWithTheLogClosed) {
    write_recording("abc.dat");
    const std::string before_signal = "1\nabc\ns\n@click 150 150\ny\nx\nc\n";
    ASSERT_EQ(run(before_signal + "x\n").status, 0);
    const std::string complete_log = read_file(folder / "abclog.txt");
    ASSERT_FALSE(complete_log.empty());

    for (const int sig : {SIGINT, SIGTERM}) {
        fs::remove(folder / "abclog.txt");
        int to_child[2];
        ASSERT_EQ(::pipe(to_child), 0);
        const fs::path out = dir / ("signal-out-" + std::to_string(sig) + ".txt");  // not the last one's menus
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::dup2(to_child[0], STDIN_FILENO);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::close(to_child[1]);
            const std::string drive = "d=" + dir.path.string();
            ::execl(ATMAP_BINARY, ATMAP_BINARY, "--console", "--drive", drive.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to_child[0]);
        ASSERT_EQ(::write(to_child[1], before_signal.data(), before_signal.size()),
                  static_cast<ssize_t>(before_signal.size()));
        // The menu after the compute: the program waits for the next answer (stdin stays open).
        for (int i = 0; i < 600 && count(read_file(out), kMenu) < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(count(read_file(out), kMenu), 3);
        ::kill(pid, sig);
        int w = 0;
        ASSERT_EQ(::waitpid(pid, &w, 0), pid);
        ::close(to_child[1]);
        ASSERT_TRUE(WIFEXITED(w)) << "killed by signal " << WTERMSIG(w);
        EXPECT_EQ(WEXITSTATUS(w), 128 + sig);
        EXPECT_EQ(read_file(folder / "abclog.txt"), complete_log) << sig;
    }
}

}  // namespace
