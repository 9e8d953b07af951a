// Map pictures drawn with Cairo: each panel of the layout shows the
// interpolated field in the viridis colours, the isochrones with their
// values, and the electrodes (filled where the lead has a value, hollow
// where it has none); a colour bar in the scale's unit stands at the right
// and the title above. PNG for the screen, SVG or PDF for print (the
// field is embedded at three times the screen resolution; lines and text
// stay vector). Text goes through Cairo's FreeType fonts (map_font.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "maps/layout.hpp"
#include "maps/summary.hpp"

namespace atmap::maps {

enum class Format { Png, Svg, Pdf };

// "png", "svg", "pdf" -> format; false for anything else.
bool parse_format(std::string_view text, Format& format);
const char* extension(Format format);  // ".png", ...

// One map. Throws IoError naming the path when it cannot be written.
void write_map(const std::filesystem::path& path, Format format, const Layout& layout, const MapData& map,
               const Scale& scale, Interpolation interpolation = Interpolation::Linear);

// One map in memory, for a window on screen: 0xAARRGGBB pixels, row by row.
struct Raster {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};
Raster render_map(const Layout& layout, const MapData& map, const Scale& scale);

// Every map as a small tile in a grid with one colour bar, for spotting a map that differs.
void write_contact_sheet(const std::filesystem::path& path, Format format, const Layout& layout,
                         const std::vector<MapData>& maps, const Scale& scale, const std::string& title,
                         Interpolation interpolation = Interpolation::Linear);

}  // namespace atmap::maps
