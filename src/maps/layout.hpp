// Electrode layouts: where each of the 64 leads sits on the torso, as CSV
// with the header `lead,x,y,panel`. x grows to the right and y upward, in
// any unit (only proportions are drawn); a panel is a free label such as
// anterior or posterior, and each panel is drawn as its own map, side by
// side in the order the panels first appear. The default layout is a
// schematic 8 x 8 grid in lead order (lead 1 top left, lead 8 top right,
// lead 57 bottom left), not an anatomical one.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/constants.hpp"
#include "conditioning/bad_leads.hpp"
#include "maps/mesh.hpp"

namespace atmap::maps {

struct Layout {
    std::array<Point, LEADS> position{};  // index lead - 1
    std::array<int, LEADS> panel{};       // index into panels
    std::vector<std::string> panels;
};

// The schematic 8 x 8 grid, one panel named "schematic 8 x 8 grid".
Layout default_layout();

// Coordinates beyond this (in any unit) are a damaged file, not a torso.
inline constexpr double MAX_COORDINATE = 1e6;

// A layout file's text. Throws FormatError naming the source and line: a
// bad header, a wrong field count, a lead outside 1..64 or given twice, a
// coordinate that is not a finite number or beyond +-MAX_COORDINATE, an
// empty panel name, missing leads, or two leads of one panel at the same place.
Layout parse_layout(std::string_view text, const std::string& source);

// The layout as a file's text (what parse_layout reads back).
std::string layout_csv(const Layout& layout);

// The electrodes as the bad-lead detection and repair take them: a lab's
// layout decides their neighbours.
conditioning::Places places_of(const Layout& layout);

}  // namespace atmap::maps
