// The provenance of a batch run: a JSON file beside its tables saying how
// they were made (program version, command line, conditions, template rule,
// matching, layout, start and end, the tables written), so that a table
// found much later can be traced to its run.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/batch.hpp"

namespace atmap::app {

struct RunRecord {
    std::vector<std::string> arguments;  // the command line, from the program's name on
    std::filesystem::path working_folder;
    std::chrono::system_clock::time_point started, ended;
    std::vector<std::filesystem::path> written;  // the tables (and MATLAB file) written whole
    size_t recordings = 0, failed = 0, warned = 0;
};

// Where the provenance of a run goes: beside its first table (--table, else
// --summary, else --mat) as that file's stem + ".provenance.json"; without
// one, "atmap-batch.provenance.json" in --out DIR, or beside the first
// recording's outputs (empty when there is no recording).
std::filesystem::path provenance_path(const BatchCommand& command, const std::vector<std::string>& files);

// The provenance as JSON text (two-space indented, a final line end).
std::string provenance_json(const BatchCommand& command, const RunRecord& run);

}  // namespace atmap::app
