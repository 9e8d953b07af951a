// The standard formats' module: the formats layer and its libraries, loaded by atmap on first use.
#include "modules/entries.hpp"

extern "C" __attribute__((visibility("default"))) const atmap::modules::FormatsEntry* atmap_formats_entry() {
    using namespace atmap;
    static const modules::FormatsEntry entry{{VERSION, sizeof(modules::FormatsEntry)},
                                             &formats::import_recording,
                                             &formats::export_recording,
                                             &formats::export_mat,
                                             &formats::export_batch_mat};
    return &entry;
}
