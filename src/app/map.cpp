// atmap map: redraws the maps of every recording in a quality table,
// without the recordings: another layout, another isochrone step, another format.
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/arguments.hpp"
#include "maps/layout.hpp"
#include "maps/write_maps.hpp"
#include "platform/whole_files.hpp"

namespace atmap::app {

namespace {

constexpr const char* USAGE =
    "usage: atmap map TABLE.csv [--layout FILE] [--isochrone MS] [--out DIR] [--per-beat] [--format png|svg|pdf]\n";

constexpr Usage usage{"map", USAGE};

}  // namespace

int run_map(int argc, char** argv) {
    std::string table_path, layout_path;
    std::filesystem::path out;
    maps::MapOptions options;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        const bool has_value = a + 1 < argc;
        if (arg == "--help") {
            return usage.help();
        } else if (arg == "--per-beat") {
            options.per_beat = true;
        } else if (arg == "--layout" && has_value) {
            layout_path = argv[++a];
        } else if (arg == "--out" && has_value) {
            out = argv[++a];
        } else if (arg == "--format" && has_value) {
            if (!maps::parse_format(argv[++a], options.format)) return usage.fail("--format takes png, svg or pdf");
        } else if (arg == "--isochrone" && has_value) {
            const std::string_view v = argv[++a];
            if (!maps::parse_isochrone(v, options.isochrone))
                return usage.fail("--isochrone takes a step in ms from 0.5 to 100, not '" + std::string(v) + "'");
        } else if (!arg.starts_with("--") && table_path.empty()) {
            table_path = arg;
        } else {
            return usage.fail("unknown or incomplete option '" + std::string(arg) + "'");
        }
    }
    if (table_path.empty()) return usage.fail("no table given");
    if (out.empty()) out = std::filesystem::path(table_path).parent_path();
    if (out.empty()) out = ".";
    try {
        const maps::Layout layout = layout_path.empty()
                                        ? maps::default_layout()
                                        : maps::parse_layout(platform::read_whole_file(layout_path), layout_path);
        const analysis::QualityTable table = analysis::parse_quality_table(platform::read_whole_file(table_path), table_path);
        if (table.beats.empty()) {
            std::cerr << "atmap map: " << table_path << ": no beats in the table\n";
            return 1;
        }
        std::filesystem::create_directories(out);
        for (const auto& [recording, beats] : maps::beats_by_recording(table))
            for (const auto& file : maps::write_recording_maps(recording, beats, layout, options, out))
                std::cout << file.string() << "\n";
    } catch (const std::runtime_error& e) {  // a bad file (FormatError), input/output (IoError, filesystem)
        std::cerr << "atmap map: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace atmap::app
