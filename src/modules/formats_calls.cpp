// The standard formats as atmap calls them: through the module, loaded at
// the first call (thread-safe: a batch's workers may import at once).
#include "modules/entries.hpp"
#include "modules/load.hpp"

namespace atmap::formats {

namespace {

const modules::FormatsEntry& entry() {
    static const auto* e = static_cast<const modules::FormatsEntry*>(
        modules::load_module(modules::FORMATS_MODULE, modules::FORMATS_SYMBOL,
                              sizeof(modules::FormatsEntry)));
    return *e;
}

}  // namespace

ImportReport import_recording(const std::filesystem::path& file, const ChannelMap& map, const ImportOptions& options,
                              RecordingState& rec) {
    return entry().import_recording(file, map, options, rec);
}

void export_recording(const RecordingState& rec, const ActivationState* beats, const std::filesystem::path& file,
                      const ExportOptions& options) {
    entry().export_recording(rec, beats, file, options);
}

void export_mat(const RecordingState& rec, const ActivationState* beats, const std::filesystem::path& file,
                double gain) {
    entry().export_mat(rec, beats, file, gain);
}

void export_batch_mat(const MatBatch& batch, const std::filesystem::path& file) {
    entry().export_batch_mat(batch, file);
}

}  // namespace atmap::formats
