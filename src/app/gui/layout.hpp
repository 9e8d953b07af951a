// Where the frame puts its child windows: the layout policy alone, in plain
// geometry, so the frame only measures and applies it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace atmap::gui {

// What the policy needs to know of the frame and the new child.
struct ChildRoom {
    QSize room;            // the frame's drawing area
    QSize hint;            // the child's preferred size (its whole surface)
    QSize unit_size;       // the preferred size of a unit window (all have the same surface)
    int scroll_bar = 0;    // thickness of a scroll bar
    int main_bottom = -1;  // bottom edge of the main window, -1 when it is not shown
};

struct Placement {
    QPoint at;
    QSize size;
};

// The default layout on a desktop-sized frame: the command window whole at
// the top right; to its left the main window above and the chart pages
// cascaded below it (`chart_index` counts the pages placed so far), each
// showing the top-left of its page. On a frame too narrow for that strip,
// the windows cascade from the top left.
Placement place_child(int unit, const ChildRoom& r, int chart_index);

// At the end of the run the chart pages take the command window's place
// (`freed`), cascaded to the left, the last page in front: their rectangles.
std::vector<QRect> pages_in_place_of(QRect freed, int pages, QSize room);

}  // namespace atmap::gui
