// The console front end: the operator is stdin, the windows' records go to
// stdout, errors and hints to stderr.
#pragma once

#include <iosfwd>

#include "app/options.hpp"

namespace atmap::app {

// Exit status: 0 after the end sequence, 1 when an input/output or
// conversion error (or any other failure, a failing stdout included) ended
// the run, 2 for a script error, 3 when stdin ends before the run does,
// 128 + the signal's number when SIGINT or SIGTERM interrupted it.
int run_console(const Options& options);

// One console session with its operator read from `in`, the windows'
// records written to `out` and the reports to `err` (no signal handling):
// what run_console runs on the standard streams, callable in-process.
// `interactive` adds the hints that a person at a terminal needs.
int run_console_session(const Options& options, std::istream& in, std::ostream& out, std::ostream& err,
                        bool interactive = false);

}  // namespace atmap::app
