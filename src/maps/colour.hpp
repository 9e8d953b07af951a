// The colour map of the activation maps.
#pragma once

namespace atmap::maps {

struct Rgb {
    unsigned char r, g, b;
};

// The colour of a value at `fraction` (0..1, clamped; NaN counts as 0) of the scale.
Rgb viridis(double fraction);

}  // namespace atmap::maps
