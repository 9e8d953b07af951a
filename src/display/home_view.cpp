// The home view. It has no state of its own: it overwrites the polyline and
// marker arrays of the frame and the sorted candidate list.
#include "display/home_view.hpp"

#include "beats/detect.hpp"
#include "display/plot.hpp"

namespace atmap::display {

void HOME_VIEW(platform::WindowSystem& ws, BeatsState& beats, DisplayState& display) {
    PlotFrame& f = display.PLOT_FRAME;
    ws.CLEARSCREEN();

    for (int m = 1; m <= 3; ++m) {
        const auto& lead = beats.LEAD_SIGNALS[m - 1];
        for (int i = 1; i <= HOME_VIEW_SAMPLES; ++i) {
            f.PLOT_X(i) = frame_x(f, f.X_SCALE, beats.TIME_AXIS(i));
            f.PLOT_Y(i) = frame_y(f, lead(i));
        }
        GPL(ws, HOME_VIEW_SAMPLES, f.PLOT_X.data(), f.PLOT_Y.data());
    }

    beats::SORT_CANDIDATES(beats);
    // Entry 200 is never looked at; the list of positions ends at its first zero.
    for (int k = 1; k <= CANDIDATE_SLOTS - 1 && beats.SORTED_CANDIDATES(k) != 0; ++k) {
        const float x = frame_x(f, f.X_SCALE, beats.SORTED_CANDIDATES(k));
        f.MARKER_X(1) = x;
        f.MARKER_X(2) = x;
        GPL2(ws, f.MARKER_COUNT, f.MARKER_X.data(), f.MARKER_Y.data());
    }
}

}  // namespace atmap::display
