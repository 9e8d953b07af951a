// The subcommands of atmap (`atmap NAME ...`): each is a thin front end over
// the core with its own options. The interactive program runs when the first
// argument names no subcommand.
#pragma once

#include <string_view>

namespace atmap::app {

struct Subcommand {
    std::string_view name;
    std::string_view summary;                 // one line for --help
    int (*run)(int argc, char** argv);        // argv[0] is the subcommand's name
};

// The subcommand named by argv[1], or nullptr.
const Subcommand* find_subcommand(int argc, char** argv);

// One line per subcommand, for the usage text.
std::string_view subcommand_summaries();

}  // namespace atmap::app
