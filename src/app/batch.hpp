// atmap batch: many recordings analysed as an operator would, in parallel,
// with progress, a summary and optional CSV tables.
#pragma once

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/analyse.hpp"
#include "maps/write_maps.hpp"

namespace atmap::app {

struct BatchCommand {
    batch::Settings settings;
    std::vector<std::string> paths;            // as given: recordings or folders
    bool recursive = false;
    int jobs = 0;                              // 0: one per core
    std::filesystem::path table;               // --table FILE.csv
    std::filesystem::path summary;             // --summary FILE.csv
    std::filesystem::path mat;                 // --mat FILE.mat: every result in one MATLAB file
    std::filesystem::path maps;                // --maps DIR: each recording's activation maps
    std::filesystem::path layout;              // --layout FILE (default: the schematic grid)
    maps::MapOptions map_options;              // --isochrone MS, --maps-per-beat, --format png|svg|pdf
    bool format_given = false;                 // --format: only with --maps
    bool interpolation_given = false;          // --interpolation: only with --maps
    std::filesystem::path channels;            // --channels MAP.csv: files of other formats are imported
    bool help = false;
    bool strict = false;                       // --strict: a warning fails the run
};

// Parses the arguments after "batch"; on a bad line returns nothing and sets error.
std::optional<BatchCommand> parse_batch(const std::vector<std::string>& args, std::string& error);

// Names are kept as text: a path object also keeps each of its components,
// several times the name's size for every recording of a long batch.
struct Recordings {
    std::vector<std::string> files;
    std::vector<batch::Result> unreadable;  // subfolders that could not be read, failed with their cause
};

// The recordings named by the paths: a file as it is, a folder's *.dat files
// in name order (its subfolders' too with `recursive`). A path that is no
// folder and does not end in .dat, or a folder named that cannot be read,
// is refused (error set, nothing returned), unless `channels` is given: it
// is then imported.
std::optional<Recordings> collect_recordings(const BatchCommand& command, std::string& error);

// Every recording analysed by `jobs` worker threads, each run with its own
// state; results in the order of `files`. on_done hears each result as it
// comes, with its index in `files` (from the worker's thread: it must be
// thread-safe), and may take from it what it need not keep. Once `stop`
// (if given) holds a signal number, no further recording is started: the
// ones under way finish, and those never started are left out. `keep`
// false: nothing is kept once on_done has had it, and none is returned
// (what a long batch holds then does not grow with its recordings).
std::vector<batch::Result> analyse_all(const std::vector<std::string>& files,
                                       const batch::Settings& settings, int jobs,
                                       const std::function<void(size_t, batch::Result&)>& on_done,
                                       const volatile std::sig_atomic_t* stop = nullptr, bool keep = true);

// `atmap batch ...`: argv[0] is "batch". Exit status 0 when every recording
// succeeded, 1 when any failed, 2 for a bad command line.
int run_batch(int argc, char** argv);

}  // namespace atmap::app
