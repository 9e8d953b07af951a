// The colour map of the activation maps.
#pragma once

#include <cstddef>
#include <cstdint>

// x86-64's SSE2 (its baseline: every such build has it) for the per-pixel work.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(ATMAP_MAPS_SSE2)
#define ATMAP_MAPS_SSE2 1
#endif
#if defined(ATMAP_MAPS_SSE2)
#include <emmintrin.h>
#endif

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

#if defined(ATMAP_MAPS_SSE2)
// viridis_index of two fractions at once, lane by lane: lane 0's entry in
// the low 32 bits, lane 1's in the high 32. The clamp is the same; the
// rounding is read from the truncation of 2x, x = fraction * 255 as above:
// floor(2x) = 2 floor(x) + (x - floor(x) >= 0.5), so (floor(2x) + 1) / 2 is
// viridis_index's entry. fraction * 510 is that 2x exactly (a power of two
// scales a rounding exactly; below the normal range both are under 1).
inline uint64_t viridis_indexes(__m128d fraction) {
    // max gives its second operand when either is NaN: 0, as above; min
    // then leaves fractions below 1 alone.
    const __m128d clamped = _mm_min_pd(_mm_max_pd(fraction, _mm_setzero_pd()), _mm_set1_pd(1.0));
    const __m128d twice = _mm_mul_pd(clamped, _mm_set1_pd(510.0));
    const __m128i index = _mm_srli_epi32(_mm_add_epi32(_mm_cvttpd_epi32(twice), _mm_set1_epi32(1)), 1);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(index));
}
#endif

// The palette's 256 entries as opaque 0xAARRGGBB pixels.
const uint32_t* viridis_pixels();

}  // namespace atmap::maps
