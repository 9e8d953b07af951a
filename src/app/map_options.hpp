// The options `atmap map` and `atmap batch --maps` share: one wording of
// each in both helps.
#pragma once

#include "common/command_line.hpp"

namespace atmap::app {

inline constexpr cli::Option LAYOUT_OPTION{"--layout", "FILE",
                                           "electrode layout of the maps (lead,x,y,panel; default: a schematic 8 x 8 grid)"};
inline constexpr cli::Option ISOCHRONE_OPTION{"--isochrone", "MS", "ms between the maps' isochrones (default 5)"};
inline constexpr cli::Option FORMAT_OPTION{"--format", "png|svg|pdf", "the maps' file format (default png)"};
inline constexpr cli::Option INTERPOLATION_OPTION{
    "--interpolation", "linear|cubic",
    "the maps' field between electrodes: linear over triangles, or cubic (thin-plate spline) (default linear)"};

}  // namespace atmap::app
