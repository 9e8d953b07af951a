/*
 * Parses command-line words against a Command's declared options and positionals, and builds its
 * help text from the same declarations. parse walks the words once. It collects positional words
 * and the options given, in order, into a Parsed, whose has and value look names up afterwards;
 * value takes the last occurrence. help_text joins the wrapped synopsis, the indented about lines
 * and an aligned list of entries. help and fail print that text and return the exit codes 0 and 2.
 */
#include "common/command_line.hpp"

#include <algorithm>
#include <iostream>

namespace atmap::cli {

namespace {

constexpr std::string_view HELP_NAMES = "-h, --help";
constexpr size_t SYNOPSIS_WIDTH = 100;
constexpr size_t MAX_HELP_COLUMN = 24;  // longer entries have their help two spaces after them

// This is an exact, linear match, so the first declared option wins if two share a name.
const Option* find_option(const Command& command, std::string_view name) {
    for (const Option& o : command.options)
        if (o.name == name) return &o;
    return nullptr;
}

std::string entry(const Option& o) {
    std::string s(o.name);
    // {"--out", "DIR"} gives "--out DIR". With value_optional set it gives "--out [DIR]".
    if (!o.value.empty()) s += o.value_optional ? " [" + std::string(o.value) + "]" : " " + std::string(o.value);
    return s;
}

std::string synopsis(const Command& command) {
    std::vector<std::string> words;
    for (const Positional& p : command.positionals)
        words.push_back((p.optional ? "[" + std::string(p.name) + "]" : std::string(p.name)) + (p.repeatable ? "..." : ""));
    for (const Option& o : command.options)
        words.push_back((o.required ? entry(o) : "[" + entry(o) + "]") + (o.repeatable ? "..." : ""));
    const std::string head = "usage: " + std::string(command.name);
    const std::string indent(head.size(), ' ');
    std::string text = head, line = head;
    for (const std::string& w : words) {
        // A word moves to a new line when the current line would pass 100 columns. A line holding
        // only the head or the indent never wraps, so an overlong word stays where it starts.
        if (line.size() + 1 + w.size() > SYNOPSIS_WIDTH && line != head && line != indent) {
            text += "\n" + indent;
            line = indent;
        }
        text += " " + w;
        line += " " + w;
    }
    return text + "\n";
}

// "  NAME  help", its further lines indented to the same column.
void list_entry(std::string& text, std::string_view name, std::string_view help, size_t column) {
    std::string line = "  " + std::string(name);
    // "  --out DIR" (11 bytes) at column 24 gets 13 spaces. A name reaching within 2 of the column
    // gets just 2.
    line += std::string(line.size() + 2 <= column ? column - line.size() : 2, ' ');
    for (size_t start = 0;;) {
        const size_t end = help.find('\n', start);
        // When no '\n' is left, end is npos and substr takes the rest. Further lines are indented
        // by column spaces.
        text += (start == 0 ? line : std::string(column, ' ')) + std::string(help.substr(start, end - start)) + "\n";
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

}  // namespace

bool Parsed::has(std::string_view name) const {
    return std::any_of(given.begin(), given.end(), [&](const auto& g) { return g.first == name; });
}

const std::string* Parsed::value(std::string_view name) const {
    for (auto it = given.rbegin(); it != given.rend(); ++it)
        if (it->first == name) return &it->second;
    return nullptr;
}

std::optional<Parsed> parse(const Command& command, int argc, char** argv, std::string& error) {
    // std::min skips argv[0], and argc 0 gives an empty list.
    return parse(command, std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error);
}

std::optional<Parsed> parse(const Command& command, const std::vector<std::string>& args, std::string& error) {
    Parsed parsed;
    bool options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // A lone "-", any word not starting with '-', and every word after "--" is positional.
        if (options_end || a.size() < 2 || a[0] != '-') {
            parsed.positional.emplace_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
        } else if (a == "-h" || a == "--help") {
            parsed.help = true;
        } else {
            const size_t eq = a.find('=');
            // Only long options are looked up, and the name is cut at '=': "--out=d" looks up
            // "--out". Any other "-x" is unknown.
            const Option* o = a.starts_with("--") ? find_option(command, a.substr(0, eq)) : nullptr;
            if (!o) {
                error = "unknown option " + std::string(a);
                return std::nullopt;
            }
            std::string value;
            if (eq != std::string_view::npos) {
                if (o->value.empty()) {
                    error = std::string(o->name) + " takes no value";
                    return std::nullopt;
                }
                value = a.substr(eq + 1);
            } else if (!o->value.empty()) {
                const bool next = i + 1 < args.size();
                if (o->value_optional) {
                    // An optional value is taken only from a next word that is not empty and does
                    // not start with '-'.
                    if (next && !args[i + 1].empty() && args[i + 1][0] != '-') value = args[++i];
                } else if (next) {
                    // A required value takes the next word even when it starts with '-'.
                    value = args[++i];
                } else {
                    error = std::string(o->name) + " " + std::string(command.needs) + " a value";
                    return std::nullopt;
                }
            }
            // A flag is stored with an empty value. Repeats are all kept in order.
            parsed.given.emplace_back(o->name, std::move(value));
        }
    }
    return parsed;
}

std::string help_text(const Command& command) {
    std::string text = synopsis(command);
    for (size_t start = 0; start < command.about.size();) {
        // A final '\n' in about adds no empty line, because start then reaches the end and the
        // loop stops.
        const size_t end = std::min(command.about.find('\n', start), command.about.size());
        text += "  " + std::string(command.about.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    size_t width = HELP_NAMES.size();
    for (const Positional& p : command.positionals) width = std::max(width, p.name.size());
    for (const Option& o : command.options) width = std::max(width, entry(o).size());
    // column is the 2-space indent, the widest entry and a 2-space gap, capped at 24. A widest
    // entry of "--drive d=DIR" (13) gives 17.
    const size_t column = std::min(2 + width + 2, MAX_HELP_COLUMN);
    for (const Positional& p : command.positionals) list_entry(text, p.name, p.help, column);
    for (const Option& o : command.options) list_entry(text, entry(o), o.help, column);
    list_entry(text, HELP_NAMES, "this help", column);
    return text + std::string(command.epilogue);
}

int help(const Command& command) {
    std::cout << help_text(command);
    return 0;
}

int fail(const Command& command, std::string_view message) {
    std::cerr << command.name << ": " << message << "\n" << help_text(command);
    return 2;
}

}  // namespace atmap::cli
