// The console front end: the operator is stdin, the windows' records go to
// stdout, errors and hints to stderr.
#pragma once

#include "app/options.hpp"

namespace atmap::app {

// Exit status: 0 after the end sequence, 1 when an input/output or
// conversion error ended the run, 2 for a script error, 3 when stdin ends
// before the run does.
int run_console(const Options& options);

}  // namespace atmap::app
