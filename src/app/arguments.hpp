// The command line of a subcommand: positional arguments and options,
// written `--name VALUE` or `--name=VALUE` (or `--name` alone for a flag).
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace atmap::app {

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> values;  // options with a value, by name
    std::set<std::string, std::less<>> flags;                // flags given
    bool help = false;                                       // --help or -h

    const std::string* value(std::string_view name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

// A subcommand's usage text, shown for --help and after a bad command line.
struct Usage {
    std::string_view name;  // the subcommand's name
    std::string_view text;

    int help() const;                            // the text on stdout; returns 0
    int fail(const std::string& message) const;  // "atmap NAME: message" and the text on stderr; returns 2
};

// Splits argv[1..argc-1]; an unknown option or a missing value returns nothing and sets error.
std::optional<Arguments> split_arguments(int argc, char** argv, std::initializer_list<std::string_view> valued,
                                         std::initializer_list<std::string_view> flags, std::string& error);

}  // namespace atmap::app
