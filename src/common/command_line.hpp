// One command-line parser for the program, its subcommands and its tools.
// A command declares its options and positional arguments; the parser reads
// `--name VALUE`, `--name=VALUE`, flags, `--` (the rest are positional) and
// -h/--help, and the help text is made from the same declarations, so the
// two cannot disagree. Each command checks its own values.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace atmap::cli {

struct Option {
    std::string_view name = {};         // "--out"
    std::string_view value = {};        // its metavariable ("DIR"); empty: a flag
    std::string_view help = {};         // further lines after '\n'
    bool required = false;         // unbracketed in the synopsis (the command checks it)
    bool repeatable = false;       // "[--drive d=DIR]..."
    bool value_optional = false;   // takes the next argument only when it does not begin with '-'
};

struct Positional {
    std::string_view name = {};  // "TABLE.csv"
    std::string_view help = {};
    bool optional = false;
    bool repeatable = false;
};

struct Command {
    std::string_view name = {};                  // "atmap batch": the messages' prefix and the synopsis'
    std::string_view about = {};                 // lines between the synopsis and the list, each indented
    std::span<const Positional> positionals = {};
    std::span<const Option> options = {};
    std::string_view epilogue = {};              // after the list, as it is
    std::string_view needs = "needs";       // "--out needs a value": the command's own voice
};

struct Parsed {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string_view, std::string>> given;  // options in order; "" for a flag
    bool help = false;                                            // -h or --help

    bool has(std::string_view name) const;
    const std::string* value(std::string_view name) const;  // the last one given
};

// Reads args (the words after the command's name). An unknown option, a
// missing value or a value given to a flag returns nothing and sets error.
std::optional<Parsed> parse(const Command& command, const std::vector<std::string>& args, std::string& error);

// The same over a main()'s arguments, argv[0] (the command's name) left out.
std::optional<Parsed> parse(const Command& command, int argc, char** argv, std::string& error);

// The synopsis, the about lines and one line (or more) per argument and option.
std::string help_text(const Command& command);

// The help on stdout; returns 0.
int help(const Command& command);

// "NAME: message" and the help on stderr; returns 2.
int fail(const Command& command, std::string_view message);

}  // namespace atmap::cli
