// atmap score: how well a quality table's beats and activation times agree
// with the truth file of synthetic recordings (synth --truth).
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/subcommands.hpp"
#include "maps/score.hpp"
#include "platform/whole_files.hpp"

namespace atmap::app {

namespace {

// The one positional argument: the quality table whose beats and activation times are scored.
constexpr cli::Positional SCORE_ARGUMENTS[] = {{"TABLE.csv", "a quality table, as atmap batch --table writes it"}};

constexpr cli::Option SCORE_OPTIONS[] = {
    {"--truth", "TRUTH.csv", "the true beats and activation times (synth --truth)", true},
};

// The declarations that cli::parse reads, that cli::help and cli::fail print from, and that
// score_command hands to the subcommand table for the help and the manual's check.
constexpr cli::Command SCORE{"atmap score",
                             "How well the table's beats and activation times agree with the truth.",
                             SCORE_ARGUMENTS, SCORE_OPTIONS};

}  // namespace

const cli::Command& score_command() { return SCORE; }

// Reads both files whole and parses them. A std::runtime_error from the reading or the parsing is
// printed after an "atmap score:" prefix and gives exit status 1. On success the formatted score
// goes to standard output and the status is 0.
int run_score(int argc, char** argv) {
    std::string error;
    const auto args = cli::parse(SCORE, argc, argv, error);
    if (!args) return cli::fail(SCORE, error);
    if (args->help) return cli::help(SCORE);
    // Checked after --help, so the help is printed even when nothing else is given. No table, or
    // more than one, fails in the same way as a missing --truth.
    if (!args->has("--truth") || args->positional.size() != 1)
        return cli::fail(SCORE, "a truth file and a table are needed");
    const std::string truth_path = *args->value("--truth"), table_path = args->positional[0];
    try {
        // The truth is read and parsed first, so a bad truth file is reported and the table is
        // never opened.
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
