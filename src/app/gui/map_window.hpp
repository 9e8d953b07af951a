// The Map window's pictures: after a computation, the median activation map
// of its beats, or one beat's map when its tile on a chart page is clicked.
// The median and every beat share one time scale, so that their colours
// compare. The frame shows the picture as its own child window.
#pragma once

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

#include "display/charts.hpp"
#include "analysis/beat_record.hpp"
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
};

}  // namespace atmap::gui
