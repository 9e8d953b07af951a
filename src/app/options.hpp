// The command line. The options belong to our stand-in for the platform
// (where its windows and drive live), never to the analysis.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/command_line.hpp"
#include "common/texts.hpp"

namespace atmap::app {

struct Options {
    enum class Mode { Auto, Gui, Console };
    Mode mode = Mode::Auto;
    std::vector<std::pair<char, std::string>> drives;  // --drive d=DIR
    std::string snapshots;                              // --snapshots DIR (console)
    Language language = Language::Japanese;             // --lang ja|en: the operator's texts
    std::string data_folder;                            // --data-folder DIR: d:\data\map\ alone
    std::string recording;                              // PATH/NAME.dat: opened at the name prompt
    bool help = false;
    bool version = false;
};

// Parses argv; on a bad command line returns nothing and sets error.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);

// Its help, the subcommands' summaries at the end.
std::string usage();

// Its declarations, for the help and the manual's check.
const cli::Command& program_command();

}  // namespace atmap::app
