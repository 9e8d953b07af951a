// The map drawing as atmap calls it: through the module, loaded at the first call.
#include "modules/entries.hpp"
#include "modules/load.hpp"

namespace atmap::maps {

namespace {

const modules::MapsEntry& entry() {
    static const auto* e =
        static_cast<const modules::MapsEntry*>(modules::load_module(modules::MAPS_MODULE, modules::MAPS_SYMBOL,
                              sizeof(modules::MapsEntry)));
    return *e;
}

}  // namespace

std::vector<std::filesystem::path> write_recording_maps(const std::string& recording,
                                                        const std::vector<analysis::BeatRecord>& beats,
                                                        const Layout& layout, const MapOptions& options,
                                                        const std::filesystem::path& dir) {
    return entry().write_recording_maps(recording, beats, layout, options, dir);
}

}  // namespace atmap::maps
