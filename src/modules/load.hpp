// Loading a module of the program on first use.
#pragma once

#include <cstddef>

namespace atmap::modules {

// The table that `symbol` of the module `file` returns, from the folder of
// the running program (a build tree) or else from the installed modules'
// folder relative to it. Throws IoError naming the module when it cannot be
// loaded or is of another build (another version, or a table of
// another size than table_size). Once loaded, a module stays.
const void* load_module(const char* file, const char* symbol, size_t table_size);

}  // namespace atmap::modules
