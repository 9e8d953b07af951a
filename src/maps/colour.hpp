// The colour map of the activation maps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace atmap::maps {

struct Rgb {
    unsigned char r, g, b;
};

// The colour of a value at `fraction` (0..1, clamped; NaN counts as 0) of the scale.
Rgb viridis(double fraction);

// The palette entry viridis(fraction) takes, 0..255: lround(fraction * 255)
// of the clamped fraction, without the library call (a map asks per pixel);
// x - trunc(x) is exact for these x.
inline size_t viridis_index(double fraction) {
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    const double x = fraction * 255.0;
    auto i = static_cast<size_t>(x);
    if (x - static_cast<double>(i) >= 0.5) ++i;
    return i;
}

// The palette's 256 entries as opaque 0xAARRGGBB pixels.
const uint32_t* viridis_pixels();

}  // namespace atmap::maps
