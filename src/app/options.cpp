// The interactive program's command line.
#include "app/options.hpp"

#include <cctype>
#include <string_view>

#include "app/recording_name.hpp"
#include "app/subcommands.hpp"

namespace atmap::app {

namespace {

constexpr cli::Positional PROGRAM_ARGUMENTS[] = {
    {"PATH/NAME.dat",
     "open this recording: its folder becomes d:\\data\\map\\ and NAME is\n"
     "typed at the name prompt (NAME of at most six characters)",
     true},
};

constexpr cli::Option PROGRAM_OPTIONS[] = {
    {"--console", "",
     "run in the terminal: typed lines on stdin, records on stdout,\n"
     "a mouse press as a line '@click X Y' or '@rclick X Y'"},
    {"--gui", "", "open the desktop window (the default when a display is available)"},
    {"--lang", "ja|en", "the language of the program's texts (default ja); files are never translated"},
    {"--drive", "d=DIR",
     "the host folder of drive d: (default: the current folder);\n"
     "the recordings are in d:\\data\\map\\, that is DIR/data/map/",
     false, true},
    {"--data-folder", "DIR", "the host folder of d:\\data\\map\\ alone (recordings and results)"},
    {"--snapshots", "DIR",
     "console: save a PNG of every window at the end of the run\n"
     "and each time the program waits for a mouse press"},
    {"--version", "", "the program's version"},
};

constexpr cli::Command PROGRAM{
    "atmap", "", PROGRAM_ARGUMENTS, PROGRAM_OPTIONS,
    "Subcommands (atmap SUBCOMMAND --help for each one's options):\n"};

// A folder option's value, refused when empty.
bool folder(std::string_view name, const std::string& value, std::string& target, std::string& error) {
    // An empty folder is refused, so the target is set only to non-empty text.
    if (value.empty()) {
        error = std::string(name) + " expects a folder";
        return false;
    }
    target = value;
    return true;
}

}  // namespace

const cli::Command& program_command() { return PROGRAM; }

std::string usage() { return cli::help_text(PROGRAM) + std::string(subcommand_summaries()); }

// Reads the options in the order given: a later --console or --gui and a later --lang override
// earlier ones, while each --drive adds a further entry.
std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    const auto args = cli::parse(PROGRAM, argc, argv, error);
    if (!args) return std::nullopt;
    Options o;
    o.help = args->help;
    for (const auto& [name, v] : args->given) {
        if (name == "--console") {
            o.mode = Options::Mode::Console;
        } else if (name == "--gui") {
            o.mode = Options::Mode::Gui;
        } else if (name == "--version") {
            o.version = true;
        } else if (name == "--drive") {
            // At least one character of DIR after "X="; the cast to unsigned char keeps isalpha
            // defined for bytes above 127.
            if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0]))) {
                error = "--drive expects LETTER=DIR, for example d=/srv/ecg";
                return std::nullopt;
            }
            // The letter is lowercased: "D=/srv/ecg" gives ('d', "/srv/ecg").
            o.drives.emplace_back(static_cast<char>(std::tolower(static_cast<unsigned char>(v[0]))), v.substr(2));
        } else if (name == "--snapshots") {
            if (!folder(name, v, o.snapshots, error)) return std::nullopt;
        } else if (name == "--data-folder") {
            if (!folder(name, v, o.data_folder, error)) return std::nullopt;
        } else if (name == "--lang") {
            if (v != "ja" && v != "en") {
                error = "--lang expects ja or en";
                return std::nullopt;
            }
            o.language = v == "en" ? Language::English : Language::Japanese;
        }
    }
    if (args->positional.size() > 1) {
        // A second positional argument is reported as an unknown option.
        error = "unknown option " + args->positional[1];  // one recording at most
        return std::nullopt;
    }
    if (!args->positional.empty()) {
        // recording_name checks the name and sets error when it refuses it.
        if (!recording_name(args->positional[0], error)) return std::nullopt;
        o.recording = args->positional[0];
    }
    return o;
}

}  // namespace atmap::app
