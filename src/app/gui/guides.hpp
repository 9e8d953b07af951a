// The guides over the home view: a time ruler, the selectable range, a
// legend of the display leads and, while a click is awaited, the candidate
// a click at the mouse would pick. Drawn on the screen only: the window's
// surface, its snapshots and the chart images never see them.
#pragma once

#include <cstdint>
#include <vector>

#include "common/state.hpp"

class QPainter;

namespace atmap::gui {

// What the guides need, copied on the program's thread while the home view
// waits: the plot frame's geometry, the candidates and the display leads.
struct HomeGuide {
    float frame_left = 0.0f;
    float x_scale = 0.0f;
    float frame_top = 0.0f;
    float frame_bottom = 0.0f;
    std::vector<int16_t> candidates;  // SORTED_CANDIDATES, every entry (0 = empty), ms
    int leads[3] = {0, 0, 0};         // lead numbers
};

HomeGuide home_guide(const ProgramState& state);

// The candidate a click at surface x would pick, 0 for none.
int candidate_at(const HomeGuide& guide, int x);

// Draws the guides in surface pixels; hover_x is the surface x under the
// mouse (-1 when outside).
void draw_guides(QPainter& p, const HomeGuide& guide, bool awaiting_press, int hover_x);

}  // namespace atmap::gui
