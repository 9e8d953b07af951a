// The guides take the home view's geometry from the plot frame and its
// pixel mapping, so that they line up with what the home view draws.
#include "app/gui/guides.hpp"

#include <QApplication>
#include <QObject>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "beats/selection.hpp"
#include "display/plot.hpp"

namespace atmap::gui {

namespace {

constexpr int RULER_TICK_MS = 500;

// The home view's pixel column of time ms.
int guide_x(const HomeGuide& g, double ms) {
    return display::pixel_x(static_cast<float>(double(g.frame_left) + double(g.x_scale) * ms));
}

}  // namespace

HomeGuide home_guide(const ProgramState& state) {
    HomeGuide g;
    const PlotFrame& f = state.display.PLOT_FRAME;
    g.frame_left = f.FRAME_LEFT;
    g.x_scale = f.X_SCALE;
    g.frame_top = f.FRAME_TOP;
    g.frame_bottom = f.FRAME_BOTTOM;
    const int16_t* sorted = state.beats.SORTED_CANDIDATES.data();
    g.candidates.assign(sorted, sorted + CANDIDATE_SLOTS);
    for (int m = 1; m <= 3; ++m) g.leads[m - 1] = state.CONDITIONS.DISPLAY_LEADS(m) - LEAD_CHANNEL_OFFSET;
    return g;
}

int candidate_at(const HomeGuide& g, int x) {
    // The selection's own rule, at the click's time; 0 when the click would select nothing.
    const int click = static_cast<int>(std::trunc((x * 0.001 - double(g.frame_left)) / double(g.x_scale)));
    return beats::nearest_candidate(g.candidates, click, 0).time;
}

void draw_guides(QPainter& p, const HomeGuide& g, bool awaiting_press, int hover_x) {
    // The plot frame's first row and the first row below it.
    const int top = display::pixel_y(g.frame_top);
    const int bottom = display::pixel_y(g.frame_bottom) + 1;
    p.save();
    // The selectable range, shaded.
    const int x0 = guide_x(g, beats::EARLIEST_SELECTION), x1 = guide_x(g, beats::LATEST_SELECTION);
    p.fillRect(QRect(x0, top, x1 - x0, bottom - top), QColor(90, 160, 255, 45));
    // The time ruler: a tick each 0.5 s over the view.
    QFont small = QApplication::font();
    small.setPixelSize(11);
    p.setFont(small);
    p.setPen(QColor(255, 220, 90));
    p.drawLine(guide_x(g, 0), bottom + 6, guide_x(g, display::HOME_VIEW_SAMPLES), bottom + 6);
    for (int ms = 0; ms <= display::HOME_VIEW_SAMPLES; ms += RULER_TICK_MS) {
        const int x = guide_x(g, ms);
        p.drawLine(x, bottom + 2, x, bottom + 10);
        const QString label = QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
        p.drawText(QRect(std::max(0, x - 20), bottom + 11, 40, 14), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    // Labels below the ruler: the text rows at the top hold the program's records.
    p.drawText(QRect(x0, bottom + 26, x1 - x0, 14), Qt::AlignHCenter | Qt::AlignTop,
               QObject::tr("selectable 0.2 - 3.0 s"));
    // The legend: the three display leads, the first one the template's.
    p.drawText(QRect(0, bottom + 44, 600, 14), Qt::AlignLeft | Qt::AlignTop,
               QObject::tr("Display leads %1, %2, %3 (lead %1 gives the template)")
                   .arg(g.leads[0]).arg(g.leads[1]).arg(g.leads[2]));
    // While a click is awaited: the candidate a click here would pick.
    if (awaiting_press && hover_x >= 0) {
        if (const int c = candidate_at(g, hover_x)) {
            const int x = guide_x(g, c);
            const bool in_range = c >= beats::EARLIEST_SELECTION && c <= beats::LATEST_SELECTION;
            const QColor colour = in_range ? QColor(80, 255, 120) : QColor(255, 90, 90);
            p.setPen(QPen(colour, 3));
            p.drawLine(x, top, x, bottom);
            // Beside the line, on the side with room, just above the plot's bottom.
            const QRect box = x < 400 ? QRect(x + 6, bottom - 16, 200, 14) : QRect(x - 206, bottom - 16, 200, 14);
            p.drawText(box, (x < 400 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop,
                       in_range ? QObject::tr("beat at %1 ms").arg(c) : QObject::tr("%1 ms: outside 0.2 - 3.0 s").arg(c));
        }
    }
    p.restore();
}

}  // namespace atmap::gui
