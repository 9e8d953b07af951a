// atmap score: how well a quality table's beats and activation times agree
// with the truth file of synthetic recordings (synth --truth).
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/arguments.hpp"
#include "maps/score.hpp"
#include "platform/whole_files.hpp"

namespace atmap::app {

namespace {

constexpr const char* USAGE = "usage: atmap score --truth TRUTH.csv TABLE.csv\n";

constexpr Usage usage{"score", USAGE};

}  // namespace

int run_score(int argc, char** argv) {
    std::string truth_path, table_path;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--help") {
            return usage.help();
        } else if (arg == "--truth" && a + 1 < argc) {
            truth_path = argv[++a];
        } else if (!arg.starts_with("--") && table_path.empty()) {
            table_path = arg;
        } else {
            return usage.fail("unknown or incomplete option '" + std::string(arg) + "'");
        }
    }
    if (truth_path.empty() || table_path.empty()) return usage.fail("a truth file and a table are needed");
    try {
        const auto truth = maps::parse_truth(platform::read_whole_file(truth_path), truth_path);
        const auto table = analysis::parse_quality_table(platform::read_whole_file(table_path), table_path);
        std::cout << maps::format_score(maps::score_table(truth, table));
    } catch (const std::runtime_error& e) {  // a bad file (FormatError), input/output (IoError, filesystem)
        std::cerr << "atmap score: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace atmap::app
