// The subcommands of atmap (`atmap NAME ...`): each is a thin front end over
// the core with its own options. The interactive program runs when the first
// argument names no subcommand.
#pragma once

#include <span>
#include <string_view>

#include "common/command_line.hpp"

namespace atmap::app {

struct Subcommand {
    std::string_view name;
    std::string_view summary;                 // one line for --help
    int (*run)(int argc, char** argv);        // argv[0] is the subcommand's name
    const cli::Command& (*command)();         // its options, for its help and the manual's check
};

// The subcommand named by argv[1], or nullptr.
const Subcommand* find_subcommand(int argc, char** argv);

// Every subcommand, sorted by name.
std::span<const Subcommand> all_subcommands();

// One line per subcommand, for the usage text.
std::string_view subcommand_summaries();

// Each subcommand's declarations (in its own file).
const cli::Command& batch_command();
const cli::Command& export_command();
const cli::Command& import_command();
const cli::Command& map_command();
const cli::Command& score_command();

}  // namespace atmap::app
