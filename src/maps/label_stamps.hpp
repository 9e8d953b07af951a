// The white halos of the leads' numbers, drawn from the coverage Cairo gave
// them once. The two full maps of a recording, and the maps of every further
// recording of the same layout, draw the same numbers at the same places, and
// stroking a number's outline cost Cairo twenty times what its glyphs did.
// So each halo is stroked once onto an alpha surface laid where the map has
// it, where what Cairo stores is its coverage, and that coverage is blended
// into each map as pixman blends the halo's colour through it. The same
// text at the same point in the same scaled font is the same outline, so
// the same pixels. Moved by whole pixels it is not: Cairo's stroke of the
// moved outline differs by a level in a few pixels (its stroker works some
// joins out from absolute coordinates), so a number anywhere else is
// stroked by Cairo.
// The glyphs are Cairo's, drawn over the halo as before.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace atmap::maps {

// The halo (white at 0.85, 2.5 wide) and then the dark text at (x, y), in the
// font selected on `cr`, by Cairo: what the stamps reproduce.
void halo_text_by_cairo(cairo_t* cr, double x, double y, const std::string& utf8);

// One thread's captured halos: not to be shared between threads.
class LabelStamps {
public:
    explicit LabelStamps(size_t capacity = 1024) : capacity_(capacity) {}
    ~LabelStamps();
    LabelStamps(const LabelStamps&) = delete;
    LabelStamps& operator=(const LabelStamps&) = delete;

    // Draws as halo_text_by_cairo would. Returns true when the halo came
    // from a capture; false when Cairo stroked it (not a plain image
    // surface, a place not captured before, too near the surface's edge, a
    // full cache...).
    bool draw(cairo_t* cr, double x, double y, const std::string& utf8);

    size_t size() const { return stamps_.size(); }

private:
    // A row's run of pixels with some coverage.
    struct Run {
        int x, y, n;
        size_t at;  // its first coverage in `alpha`
    };
    struct Stamp {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box Cairo bounds the stroke by, in device pixels
        std::vector<Run> runs;
        std::vector<unsigned char> alpha;
    };
    // The font (a scaled font held, so that no other takes its address), the
    // text, its point, and how the halo is stroked.
    using Key = std::tuple<cairo_scaled_font_t*, std::string, double, double, int, int, double, double, int>;

    bool capture(cairo_t* cr, const std::vector<cairo_path_data_t>& path, int width, int height, Stamp& stamp);
    void apply(cairo_t* cr, const Stamp& stamp);

    size_t capacity_;
    std::map<Key, Stamp> stamps_;
    std::optional<uint32_t> halo_pixel_;
    std::vector<unsigned char> scratch_;  // an A8 canvas as large as the map, zero outside a capture
};

}  // namespace atmap::maps
