// A folder of one test's own, removed when the test ends, and whole-file
// reads for checking what the program wrote.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace atmap::test {

struct ScratchDir {
    ScratchDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = "atmap-" + std::to_string(::getpid());
        if (info) name += std::string("-") + info->test_suite_name() + "-" + info->name();
        // A parameterised test's names hold slashes ("Both/Kinds", "Test/0"):
        // kept, they would make nested folders that only the last is removed of.
        std::replace(name.begin(), name.end(), '/', '_');
        path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path operator/(const std::filesystem::path& p) const { return path / p; }

    std::filesystem::path path;
};

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<unsigned char> read_bytes(const std::filesystem::path& p) {
    const std::string s = read_file(p);
    return {s.begin(), s.end()};
}

// What a command run by the shell left: its exit status (-1 when it did not
// exit) and its stdout and stderr, captured in stdout.txt and stderr.txt in `dir`.
struct Outcome {
    int status = -1;
    std::string out, err;
};

inline Outcome run_shell(const std::string& command, const std::filesystem::path& dir) {
    const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const int w = std::system((command + " >" + out.string() + " 2>" + err.string()).c_str());
    return {WIFEXITED(w) ? WEXITSTATUS(w) : -1, read_file(out), read_file(err)};
}

}  // namespace atmap::test
