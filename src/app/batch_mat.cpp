/*
 * Gathers a batch run's settings, each recording's outcome and, when a layout is given, each
 * lead's position and panel name into one MatBatch, then writes it with export_batch_mat; a write
 * error becomes false plus a message on stderr.
 */
#include "app/batch_mat.hpp"

#include <iostream>

#include "common/error.hpp"
#include "formats/mat_export.hpp"

namespace atmap::app {

bool write_batch_mat(const BatchCommand& command, const std::vector<batch::Result>& results,
                     const maps::Layout* layout) {
    formats::MatBatch mat;
    mat.conditions = command.settings.conditions;
    mat.template_click = command.settings.template_ms;
    mat.recovery = command.settings.recovery;
    // A warned result is labelled "warn" even when it is also ok; beats are held by pointer, so
    // `results` must outlive the export.
    for (const batch::Result& r : results)
        mat.recordings.push_back({r.file.string(), r.warned() ? "warn" : r.ok ? "ok" : "failed", r.cause,
                                  r.template_time, r.candidates, &r.beats});
    if (layout) {
        formats::MatLayout& l = mat.layout.emplace();
        for (size_t i = 0; i < static_cast<size_t>(LEADS); ++i) {
            l.x[i] = layout->position[i].x;
            l.y[i] = layout->position[i].y;
            // at() throws std::out_of_range if a lead's panel index exceeds panels.
            l.panel[i] = layout->panels.at(static_cast<size_t>(layout->panel[i]));
        }
    }
    try {
        formats::export_batch_mat(mat, command.mat);
        return true;
    } catch (const IoError& e) {
        std::cerr << "atmap batch: " << e.what() << "\n";
        return false;
    }
}

}  // namespace atmap::app
