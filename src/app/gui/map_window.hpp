// The Map window's pictures: after a computation, the median map of its
// beats, or one beat's map when its tile on a chart page is clicked, of
// the measure chosen (activation time, or recovery time or ARI when the
// beats have them). The median and every beat share one scale, so that
// their colours compare. The frame shows the picture as its own child window.
#pragma once

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

#include "display/charts.hpp"
#include "analysis/beat_record.hpp"
#include "maps/layout.hpp"
#include "maps/summary.hpp"

namespace atmap::gui {

struct MapPicture {
    QString caption;
    QImage image;
};

class MapWindow {
public:
    // A computation's beats, and where their tiles are on the chart pages.
    // `excluded` marks beats left out of the median by hand (none when empty).
    void set_beats(const QString& recording, std::vector<analysis::BeatRecord> beats,
                   std::vector<display::ChartTile> tiles, std::vector<bool> excluded = {});
    void set_measure(maps::Measure measure);
    maps::Measure measure() const { return measure_; }
    void set_layout(const maps::Layout& layout) { layout_ = layout; }
    const maps::Layout& layout() const { return layout_; }
    // Some beat has a recovery time: the recovery and ARI maps have something to show.
    bool has_recovery() const;
    // The median map (beat 0) or beat b's map; nothing when there is no such beat.
    std::optional<MapPicture> picture(int beat) const;
    // The beat whose tile is at (x, y) of the chart page on the unit, 0 for none.
    int beat_at(int unit, int x, int y) const;

private:
    QString recording_;
    std::vector<analysis::BeatRecord> beats_;
    std::vector<analysis::BeatRecord> kept_;  // the beats of the median
    std::vector<display::ChartTile> tiles_;
    maps::Scale scale_;
    maps::Measure measure_ = maps::Measure::Activation;
    maps::Layout layout_ = maps::default_layout();
    std::vector<bool> excluded_;
    void rescale();
};

}  // namespace atmap::gui
