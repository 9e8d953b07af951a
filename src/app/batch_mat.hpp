// atmap batch --mat: the run's results as one MATLAB file.
#pragma once

#include <filesystem>
#include <vector>

#include "app/batch.hpp"
#include "maps/layout.hpp"

namespace atmap::app {

// Writes the results of `command` (and its maps' layout, if any) to
// `command.mat` (formats::export_batch_mat). False, with the cause on
// stderr, when it could not be written.
bool write_batch_mat(const BatchCommand& command, const std::vector<batch::Result>& results,
                     const maps::Layout* layout);

}  // namespace atmap::app
