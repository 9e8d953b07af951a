// The maps are drawn as the map command draws them: its layout, its
// isochrone step and its time scale.
#include "app/gui/map_window.hpp"

#include <QObject>
#include <algorithm>
#include <cstdint>

#include "maps/draw.hpp"
#include "maps/layout.hpp"
#include "maps/write_maps.hpp"

namespace atmap::gui {

// Replaces all earlier state. kept_ is every beat not marked in `excluded`, and beats beyond its
// length count as kept. For example, 5 beats with excluded {false, true} keep beats 0, 2, 3 and 4.
void MapWindow::set_beats(const QString& recording, std::vector<analysis::BeatRecord> beats,
                          std::vector<display::ChartTile> tiles, std::vector<bool> excluded) {
    recording_ = recording;
    beats_ = std::move(beats);
    tiles_ = std::move(tiles);
    kept_.clear();
    for (size_t i = 0; i < beats_.size(); ++i)
        if (i >= excluded.size() || !excluded[i]) kept_.push_back(beats_[i]);
    // A recording whose beats carry no recovery times falls back to activation, so no recovery or
    // ARI map is asked of beats without them.
    if (measure_ != maps::Measure::Activation && !has_recovery()) measure_ = maps::Measure::Activation;
    // Runs last, once measure_ is final, because the scale depends on the measure.
    rescale();
}

void MapWindow::set_measure(maps::Measure measure) {
    measure_ = measure;
    rescale();
}

// True as soon as any lead of any beat has a recovery time.
bool MapWindow::has_recovery() const {
    return std::any_of(beats_.begin(), beats_.end(), [](const analysis::BeatRecord& b) {
        return std::any_of(b.rt.begin(), b.rt.end(), [](const auto& t) { return t.has_value(); });
    });
}

// Takes the scale over every beat's map, and over the median when any beat is kept, so all
// pictures share one set of colours. The isochrone step is the default map options' step.
void MapWindow::rescale() {
    std::vector<maps::MapData> all;
    for (const auto& b : beats_) all.push_back(maps::beat_map(b, measure_));
    if (!kept_.empty()) all.push_back(maps::median_map(recording_.toStdString(), kept_, measure_));
    const double step = maps::MapOptions{}.isochrone;
    scale_ = measure_ == maps::Measure::Activation ? maps::activation_time_scale(all, step)
                                                   : maps::measure_scale(all, step, measure_);
}

// Beats are numbered from 1, and 0 is the median, so `beat == beats_.size()` is the last beat.
// Asking for the median with every beat excluded gives nothing.
std::optional<MapPicture> MapWindow::picture(int beat) const {
    if (beats_.empty() || beat < 0 || beat > static_cast<int>(beats_.size()) || (beat == 0 && kept_.empty()))
        return std::nullopt;
    // The median is computed again on each call; it is not cached.
    const maps::MapData map = beat == 0 ? maps::median_map(recording_.toStdString(), kept_, measure_)
                                        : maps::beat_map(beats_[static_cast<size_t>(beat - 1)], measure_);
    const maps::Raster r = maps::render_map(layout_, map, scale_);
    QImage image(r.width, r.height, QImage::Format_RGB32);
    // Copies the raster row by row into each scanline as 32-bit pixels of the RGB32 image.
    for (int y = 0; y < r.height; ++y)
        std::copy_n(r.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(r.width), r.width,
                    reinterpret_cast<uint32_t*>(image.scanLine(y)));
    QString caption = beat == 0 ? QObject::tr("Map - median of %1 beats").arg(kept_.size())
                                : QObject::tr("Map - beat %1 (click a tile on a chart page)").arg(beat);
    if (measure_ == maps::Measure::Recovery) caption += QObject::tr(" - recovery time");
    if (measure_ == maps::Measure::Ari) caption += QObject::tr(" - ARI");
    return MapPicture{caption, image};
}

// Adding one puts the tile's zero-based index into picture()'s numbering, where 0 is the median.
int MapWindow::beat_at(int unit, int x, int y) const { return display::tile_index_at(tiles_, unit, x, y) + 1; }

}  // namespace atmap::gui
