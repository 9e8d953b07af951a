// The map drawing's module: the maps drawn with Cairo, loaded by atmap on first use.
#include "modules/entries.hpp"

extern "C" __attribute__((visibility("default"))) const atmap::modules::MapsEntry* atmap_maps_entry() {
    using namespace atmap;
    static const modules::MapsEntry entry{{VERSION, sizeof(modules::MapsEntry)}, &maps::write_recording_maps};
    return &entry;
}
