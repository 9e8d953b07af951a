// What keeps a batch from destroying what it reads or what another run
// writes: its tables checked against its inputs and outputs before anything
// runs, its output folders locked for the run, its workers capped at what
// the machine can hold.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/batch.hpp"

namespace atmap::app {

// Paths as the files they name are known, whether or not they exist yet
// (weakly canonical), each folder resolved once: resolving costs a system
// call for every component of a path, and a run names thousands of files in
// a few folders. A name that is itself a link is resolved whole.
class PathIdentities {
public:
    std::filesystem::path of(const std::filesystem::path& p);

private:
    std::map<std::string, std::filesystem::path> folders_;
};

// Why a table or summary of the command would overwrite an input (a
// recording, the channel map, the layout, any existing *.dat), another
// output of the same run, or each other; empty when none would.
std::string output_conflict(const BatchCommand& command, const std::vector<std::string>& files);

// An exclusive lock on each folder the recordings' outputs go to, held
// until destroyed, so that two batches never write one recording's files at
// once. Throws IoError naming the folder another run holds.
class OutputLocks {
public:
    OutputLocks(const BatchCommand& command, const std::vector<std::string>& files);
    ~OutputLocks();
    OutputLocks(const OutputLocks&) = delete;
    OutputLocks& operator=(const OutputLocks&) = delete;

private:
    std::vector<int> fds_;
};

// The workers to start: the request (0: one per core), at most one per
// recording and at most what the memory and cores hold; `note` says why a
// request was lowered.
int worker_count(int requested, size_t recordings, bool charts, std::string& note);

}  // namespace atmap::app
