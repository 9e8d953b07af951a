// Text in the pictures: the option strings of SETFONT, the fonts found
// through fontconfig and drawn with FreeType, and the Japanese monospace
// font of window text. fontconfig is set up once per process; faces are
// cached with their sizes and rendered glyphs; drawing is deterministic (the same
// font files and text give the same pixels). Without fonts nothing is drawn
// and one warning goes to the warning callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.hpp"

namespace atmap::platform {

// What a SETFONT option string asks for: t'typeface', h height, w width
// (pixels; 0 = not given). Other single-letter options are accepted and ignored.
struct FontRequest {
    std::string typeface;  // as written (Shift-JIS)
    int height = 0;
    int width = 0;
};
std::optional<FontRequest> parse_font_options(std::string_view options);

class Fonts {
public:
    // `warn` hears, once, why text cannot be drawn.
    explicit Fonts(std::function<void(const std::string&)> warn);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Loads the font configuration and FreeType; cheap after the first call.
    void initialize();
    // A handle of the font for the request, >= 0, or -1 when none can be had.
    int select(const FontRequest& request);
    // Draws the text (Shift-JIS) in the font with its top-left corner at
    // (x, y), blending the colour onto the surface; returns the advance width.
    int draw_text(Surface& s, int font, int x, int y, std::string_view sjis_text, Rgb colour);
    // Draws one character of window text into the cells starting at (x, y)
    // (`cells` wide, background already painted), clipped to those cells.
    // A mark wholly under the baseline (the underscore) is lifted into the cell rather than cut.
    void draw_cell_character(Surface& s, int x, int y, int cells, std::string_view sjis_char, Rgb colour);
    // Byte 0x5C of window text as a backslash (English texts) rather than the
    // yen sign that the Japanese font draws for it (off: as ever).
    void set_ascii_backslash(bool on);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace atmap::platform
