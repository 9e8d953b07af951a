// Command-line parsing for all front ends.
#include "app/options.hpp"

#include "app/subcommands.hpp"

#include <cctype>
#include <string_view>

#include "app/recording_name.hpp"

namespace atmap::app {

std::string usage() {
    return "usage: atmap [--console | --gui] [--lang ja|en] [--drive d=DIR]... [--data-folder DIR]\n"
           "             [--snapshots DIR] [PATH/NAME.dat]\n"
           "       atmap SUBCOMMAND [options]   (atmap SUBCOMMAND --help)\n"
           "  --console        run in the terminal: typed lines on stdin, records on stdout,\n"
           "                   a mouse press as a line '@click X Y' or '@rclick X Y'\n"
           "  --gui            open the desktop window (the default when a display is available)\n"
           "  --drive d=DIR    the host folder of drive d: (default: the current folder);\n"
           "                   the recordings are in d:\\data\\map\\, that is DIR/data/map/\n"
           "  --data-folder DIR  the host folder of d:\\data\\map\\ alone (recordings and results)\n"
           "  --lang ja|en     the language of the program's texts (default ja); files are never translated\n"
           "  PATH/NAME.dat    open this recording: its folder becomes d:\\data\\map\\ and NAME is\n"
           "                   typed at the name prompt (NAME of at most six characters)\n"
           "  --snapshots DIR  console: save a PNG of every window at the end of the run\n"
           "                   and each time the program waits for a mouse press\n"
           "  --help, --version\n" +
           std::string(subcommand_summaries());
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (a.size() > name.size() && a.substr(0, name.size()) == name && a[name.size()] == '=')
                return std::string(a.substr(name.size() + 1));
            if (a == name) {
                if (i + 1 < argc) return std::string(argv[++i]);
                error = std::string(name) + " needs a value";
            }
            return std::nullopt;
        };
        // A folder option: its value, or nothing with the reason in `error`.
        auto folder = [&](std::string_view name) -> std::optional<std::string> {
            auto v = value(name);
            if (v && !v->empty()) return v;
            if (error.empty()) error = std::string(name) + " expects a folder";
            return std::nullopt;
        };
        if (a == "--console") {
            o.mode = Options::Mode::Console;
        } else if (a == "--gui") {
            o.mode = Options::Mode::Gui;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a.rfind("--drive", 0) == 0) {
            auto v = value("--drive");
            if (!v) {
                if (error.empty()) error = "unknown option " + std::string(a);
                return std::nullopt;
            }
            if (v->size() < 3 || (*v)[1] != '=' || !std::isalpha(static_cast<unsigned char>((*v)[0]))) {
                error = "--drive expects LETTER=DIR, for example d=/srv/ecg";
                return std::nullopt;
            }
            o.drives.emplace_back(static_cast<char>(std::tolower(static_cast<unsigned char>((*v)[0]))), v->substr(2));
        } else if (a.rfind("--snapshots", 0) == 0) {
            const auto v = folder("--snapshots");
            if (!v) return std::nullopt;
            o.snapshots = *v;
        } else if (a.rfind("--lang", 0) == 0) {
            auto v = value("--lang");
            if (v == "ja" || v == "en") {
                o.language = *v == "en" ? Language::English : Language::Japanese;
            } else {
                if (error.empty()) error = v ? "--lang expects ja or en" : "unknown option " + std::string(a);
                return std::nullopt;
            }
        } else if (a.rfind("--data-folder", 0) == 0) {
            const auto v = folder("--data-folder");
            if (!v) return std::nullopt;
            o.data_folder = *v;
        } else if (!a.empty() && a[0] != '-' && o.recording.empty()) {
            auto name = recording_name(std::string(a), error);
            if (!name) return std::nullopt;
            o.recording = std::string(a);
        } else {
            error = "unknown option " + std::string(a);
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace atmap::app
