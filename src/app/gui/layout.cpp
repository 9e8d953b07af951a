// The frame's layout policy.
#include "app/gui/layout.hpp"

#include <algorithm>

#include "common/constants.hpp"
#include "platform/window.hpp"

namespace atmap::gui {
namespace {

constexpr int CASCADE_STEP = 24;      // pixels between cascaded chart pages
constexpr int MAX_CASCADE = 6;        // cascade steps before starting over
constexpr int MIN_STRIP_WIDTH = 400;  // pixels left of the command window worth a column
const QSize MIN_CHILD_SIZE(240, 160);

}  // namespace

Placement place_child(int unit, const ChildRoom& r, int chart_index) {
    const int strip = r.room.width() - r.unit_size.width();
    const bool side_by_side = strip >= MIN_STRIP_WIDTH;
    QPoint at(0, 0);
    QSize size = r.hint;
    if (unit == COMMAND_UNIT) {
        at.setX(std::max(0, strip));
    } else if (unit == platform::MAIN_UNIT) {
        if (side_by_side && size.width() > strip) {
            // Narrower than its surface: room for the horizontal scroll bar
            // so that every text row stays in view.
            size.setWidth(strip);
            size.rheight() += r.scroll_bar;
        }
    } else {
        const int k = chart_index % MAX_CASCADE;
        at = QPoint(k * CASCADE_STEP, k * CASCADE_STEP);
        if (side_by_side) {
            at.ry() += r.main_bottom + 1;
            size.setWidth(strip - at.x());
        }
    }
    return {at, size.boundedTo(r.room - QSize(at.x(), at.y())).expandedTo(MIN_CHILD_SIZE)};
}

std::vector<QRect> pages_in_place_of(QRect freed, int pages, QSize room) {
    std::vector<QRect> out;
    const QRect area(QPoint(0, 0), room);
    for (int k = 0; k < pages; ++k) {
        const QPoint at(std::max(0, freed.x() - (pages - 1 - k) * CASCADE_STEP), k * CASCADE_STEP);
        out.push_back(QRect(at, freed.size()).intersected(area));
    }
    return out;
}

}  // namespace atmap::gui
