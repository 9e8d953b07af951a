// The entry tables of the two modules that atmap loads on first use: the
// standard formats (BioSig, EDFlib, libsoxr, libmatio) and the map drawing
// (Cairo). Together these libraries are most of the shared objects a start
// would otherwise map; the commands that use neither start without them.
//
// Each module exports one C function returning its table. The program and
// its modules are built together; the stamp refuses a module of another
// build (another version, or a table of another layout).
#pragma once

#include <cstddef>

#include "common/version.hpp"
#include "formats/export.hpp"
#include "formats/import.hpp"
#include "formats/mat_export.hpp"
#include "maps/write_maps.hpp"

namespace atmap::modules {

struct Stamp {
    const char* version = VERSION;
    size_t table_size = 0;
};

struct FormatsEntry {
    Stamp stamp{VERSION, sizeof(FormatsEntry)};
    decltype(&formats::import_recording) import_recording = nullptr;
    decltype(&formats::export_recording) export_recording = nullptr;
    decltype(&formats::export_mat) export_mat = nullptr;
    decltype(&formats::export_batch_mat) export_batch_mat = nullptr;
};

struct MapsEntry {
    Stamp stamp{VERSION, sizeof(MapsEntry)};
    decltype(&maps::write_recording_maps) write_recording_maps = nullptr;
};

inline constexpr const char* FORMATS_MODULE = "atmap-formats.so";
inline constexpr const char* FORMATS_SYMBOL = "atmap_formats_entry";
inline constexpr const char* MAPS_MODULE = "atmap-maps.so";
inline constexpr const char* MAPS_SYMBOL = "atmap_maps_entry";

}  // namespace atmap::modules
