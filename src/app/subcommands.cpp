// The table of subcommands. A new subcommand adds its line here.
#include "app/subcommands.hpp"

#include "app/batch.hpp"

#include <array>
#include <string>

namespace atmap::app {
// The runners that the table below points at, each defined in its subcommand's own file. run_batch
// comes from app/batch.hpp.
int run_map(int argc, char** argv);
int run_score(int argc, char** argv);
int run_export(int argc, char** argv);  // export.cpp
int run_import(int argc, char** argv);  // import.cpp

namespace {

// Keep sorted by name.
constexpr std::array<Subcommand, 5> subcommands{{
    {"batch", "analyse many recordings without an operator", run_batch, batch_command},
    {"export", "write a recording (and its beats) as EDF+ or BDF+", run_export, export_command},
    {"import", "make a recording from an EDF, BDF, GDF... file", run_import, import_command},
    {"map", "draw the activation maps of a quality table", run_map, map_command},
    {"score", "detection and activation-time accuracy against a truth file", run_score, score_command},
}};

}  // namespace

// Compares argv[1] exactly against each name in turn. With no argument, or one such as "--help" or
// a typo that matches no name, it returns nullptr.
const Subcommand* find_subcommand(int argc, char** argv) {
    if (argc < 2) return nullptr;
    const std::string_view first = argv[1];
    for (const Subcommand& s : subcommands)
        if (s.name == first) return &s;
    return nullptr;
}

// Sorted only as long as the table above is kept sorted by hand.
std::span<const Subcommand> all_subcommands() { return subcommands; }

std::string_view subcommand_summaries() {
    // Built on the first call and kept in a function-local static, so each view returned stays
    // valid for the rest of the program.
    static const std::string text = [] {
        std::string t;
        for (const Subcommand& s : subcommands) {
            t += "  atmap ";
            t += s.name;
            // Pads each name to eight columns so the summaries line up. "map" (3) gets 5 blanks
            // and "export" (6) gets 2; a name of eight or more gets one blank.
            t += std::string(s.name.size() < 8 ? 8 - s.name.size() : 1, ' ');
            t += s.summary;
            t += '\n';
        }
        return t;
    }();
    return text;
}

}  // namespace atmap::app
