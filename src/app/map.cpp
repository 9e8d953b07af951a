// atmap map: redraws the maps of every recording in a quality table,
// without the recordings: another layout, another isochrone step, another format,
// hand corrections applied. Recordings are drawn in parallel.
#include <algorithm>
#include <atomic>
#include <iostream>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "app/map_options.hpp"
#include "analysis/edits.hpp"
#include "app/subcommands.hpp"
#include "maps/layout.hpp"
#include "maps/write_maps.hpp"
#include "platform/whole_files.hpp"

namespace atmap::app {

namespace {

constexpr cli::Positional MAP_ARGUMENTS[] = {{"TABLE.csv", "a quality table, as atmap batch --table writes it"}};

constexpr cli::Option MAP_OPTIONS[] = {
    LAYOUT_OPTION,
    ISOCHRONE_OPTION,
    {"--out", "DIR", "write the maps into DIR (default: the table's folder)"},
    {"--per-beat", "", "also one map per beat"},
    FORMAT_OPTION,
    INTERPOLATION_OPTION,
    {"--edits", "FILE", "hand corrections (NAMEedits.csv) applied before drawing"},
    {"--measure", "at|rt|ari", "what the maps show: activation time, recovery time or ARI (default at)"},
};

constexpr cli::Command MAP{"atmap map",
                           "Redraws the maps of every recording in the table, without the recordings.",
                           MAP_ARGUMENTS, MAP_OPTIONS};

// draw(i) for every i below n, on as many threads as there are cores, each
// taking the next i; once a draw returns false no further one is started.
template <class Draw>
void draw_in_parallel(size_t n, const Draw& draw) {
    // next hands out indices through an atomic post-increment, so each index is drawn once; failed
    // only stops new draws, and draws already started run to the end.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto worker = [&] {
        for (size_t i = next++; i < n && !failed; i = next++)
            if (!draw(i)) failed = true;
    };
    // At most one thread per item and at least one: 3 items on 8 cores give 3 threads, the caller
    // being one of them; with n == 0 the loop exits at once.
    const size_t threads = std::min<size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
}

}  // namespace

const cli::Command& map_command() { return MAP; }

int run_map(int argc, char** argv) {
    std::string error;
    const auto args = cli::parse(MAP, argc, argv, error);
    if (!args) return cli::fail(MAP, error);
    if (args->help) return cli::help(MAP);
    // More than one table is refused here; none is refused at the table_path check, after the
    // options have been checked.
    if (args->positional.size() > 1) return cli::fail(MAP, "one table at a time");
    const std::string table_path = args->positional.empty() ? std::string() : args->positional[0];
    const std::string layout_path = args->value("--layout") ? *args->value("--layout") : std::string();
    std::filesystem::path out = args->value("--out") ? *args->value("--out") : std::string();
    maps::MapOptions options;
    options.per_beat = args->has("--per-beat");
    if (const std::string* f = args->value("--format"); f && !maps::parse_format(*f, options.format))
        return cli::fail(MAP, "--format takes png, svg or pdf");
    if (const std::string* i = args->value("--interpolation"); i && !maps::parse_interpolation(*i, options.interpolation))
        return cli::fail(MAP, "--interpolation takes linear or cubic, not '" + *i + "'");
    if (const std::string* v = args->value("--isochrone"); v && !maps::parse_isochrone(*v, options.isochrone))
        return cli::fail(MAP, "--isochrone takes a step in ms from 0.5 to 100, not '" + *v + "'");
    if (const std::string* m = args->value("--measure"); m && !maps::parse_measure(*m, options.measure))
        return cli::fail(MAP, "--measure takes at, rt or ari, not '" + *m + "'");
    if (table_path.empty()) return cli::fail(MAP, "no table given");
    // Defaults to the table's folder; a bare name such as t.csv has an empty parent, hence ".".
    if (out.empty()) out = std::filesystem::path(table_path).parent_path();
    if (out.empty()) out = ".";
    try {
        const maps::Layout layout = layout_path.empty()
                                        ? maps::default_layout()
                                        : maps::parse_layout(platform::read_whole_file(layout_path), layout_path);
        analysis::QualityTable table = analysis::parse_quality_table(platform::read_whole_file(table_path), table_path);
        // Edits are applied before the empty check and the grouping, so they decide which beats
        // are drawn.
        if (const std::string* edits = args->value("--edits"))
            table.beats = analysis::apply_edits(std::move(table.beats),
                                                analysis::parse_edits(platform::read_whole_file(*edits), *edits));
        if (table.beats.empty()) {
            std::cerr << "atmap map: " << table_path << ": no beats in the table\n";
            return 1;
        }
        // Recovery time and ARI need recovery times, which the table must hold.
        if (options.measure != maps::Measure::Activation && !table.recovery) {
            std::cerr << "atmap map: " << table_path << ": no recovery times in the table (atmap batch --recovery)\n";
            return 1;
        }
        options.qrs_onset_reference = table.referred;
        // The folder is made once, before any thread writes into it.
        std::filesystem::create_directories(out);
        const auto groups = maps::beats_by_recording(table);
        // One slot per recording, so threads write disjoint elements and need no lock.
        std::vector<std::vector<std::filesystem::path>> written(groups.size());
        std::vector<std::exception_ptr> failures(groups.size());
        // Catching everything inside the draw turns a throw into false, which stops further draws
        // instead of ending the program from a worker thread.
        draw_in_parallel(groups.size(), [&](size_t i) {
            try {
                written[i] = maps::write_recording_maps(groups[i].first, groups[i].second, layout, options, out);
                return true;
            } catch (...) {  // rethrown below, in the table's order, as one thread would have thrown it
                failures[i] = std::current_exception();
                return false;
            }
        });
        // The files in the table's order, up to the first recording that failed.
        for (size_t i = 0; i < groups.size(); ++i) {
            if (failures[i]) std::rethrow_exception(failures[i]);
            for (const auto& file : written[i]) std::cout << file.string() << "\n";
        }
    } catch (const std::runtime_error& e) {  // a bad file (FormatError), input/output (IoError, filesystem)
        std::cerr << "atmap map: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace atmap::app
