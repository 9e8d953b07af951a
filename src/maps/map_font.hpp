// The maps' font, found without reading fontconfig's configuration. Cairo's
// own selection (cairo_select_font_face) reads it on its first use, and that
// cost more instructions than drawing a recording's text: the font files are
// found here through a configuration holding only the font folders and their
// caches, and the face made from a pattern with the rendering that Debian's
// configuration gives the family (antialiased, slight hinting, the default
// LCD filter, no subpixel order), so Cairo renders it as it renders its own
// selection, glyph for glyph.
#pragma once

#include <cairo.h>

namespace atmap::maps {

// A new face of the family (regular or bold) from the font file whose family
// is that name, or null when there is none. The caller owns it.
cairo_font_face_t* find_font_face(const char* family, bool bold);

// Sets the family's face on `cr`: the one found once per process, or Cairo's
// own selection of the family when no file of that name was found.
void set_map_font(cairo_t* cr, const char* family, bool bold);

}  // namespace atmap::maps
