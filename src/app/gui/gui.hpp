// The desktop front end: a frame window holding the program's windows as
// child windows, fed by real keys and clicks. Built only with Qt.
#pragma once

namespace atmap::app {

struct Options;

// Runs the whole program in a frame window until the operator closes it.
// Returns the process exit status (1 after an input/output error, 4 when
// the run went on without an output file).
int run_gui(int argc, char** argv, const Options& options);

}  // namespace atmap::app
