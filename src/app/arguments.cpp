// Splitting a subcommand's command line.
#include "app/arguments.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

namespace atmap::app {

int Usage::help() const {
    std::cout << text;
    return 0;
}

int Usage::fail(const std::string& message) const {
    std::cerr << "atmap " << name << ": " << message << "\n" << text;
    return 2;
}

std::optional<Arguments> split_arguments(int argc, char** argv, std::initializer_list<std::string_view> valued,
                                         std::initializer_list<std::string_view> flags, std::string& error) {
    Arguments args;
    // Each argument is classified on its own, so --help or -h anywhere still lets the rest be
    // split and checked.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            args.help = true;
            continue;
        }
        // Anything not starting with "--" is positional, including "-x" and a lone "-".
        if (a.size() < 2 || a.substr(0, 2) != "--") {
            args.positional.emplace_back(a);
            continue;
        }
        // Without '=', npos makes name the whole argument.
        const auto eq = a.find('=');
        const std::string_view name = a.substr(0, eq);
        // A flag matches only without '=': "--strict=1" falls through and, unless the name is also
        // valued, is reported as an unknown option.
        if (std::find(flags.begin(), flags.end(), name) != flags.end() && eq == std::string_view::npos) {
            args.flags.emplace(name);
        } else if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
            if (eq != std::string_view::npos) {
                // A repeated option keeps its last value.
                args.values[std::string(name)] = a.substr(eq + 1);
            } else if (i + 1 < argc) {
                // The next argument is taken whatever it is, so "--out --help" sets out to
                // "--help".
                args.values[std::string(name)] = argv[++i];
            } else {
                error = std::string(name) + " needs a value";
                return std::nullopt;
            }
        } else {
            error = "unknown option " + std::string(a);
            return std::nullopt;
        }
    }
    return args;
}

}  // namespace atmap::app
