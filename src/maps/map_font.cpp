#include "maps/map_font.hpp"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace atmap::maps {

namespace {

// The font folders and caches of Debian's fonts.conf, nothing else: no rule
// is read, so finding a file costs a few of fontconfig's cache files.
constexpr const char* FOLDERS_ONLY =
    "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"><fontconfig>"
    "<dir>/usr/share/fonts</dir><dir>/usr/local/share/fonts</dir><dir prefix=\"xdg\">fonts</dir>"
    "<dir>~/.fonts</dir><cachedir>/var/cache/fontconfig</cachedir>"
    "<cachedir prefix=\"xdg\">fontconfig</cachedir><cachedir>~/.fontconfig</cachedir></fontconfig>";

struct ConfigDeleter {
    void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

bool has_family(FcPattern* p, const char* family) {
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
    return false;
}

using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

Config folders_only() {
    Config config(FcConfigCreate());
    if (!config ||
        !FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8*>(FOLDERS_ONLY), FcFalse) ||
        !FcConfigBuildFonts(config.get()))
        return nullptr;
    return config;
}

cairo_font_face_t* face_in(FcConfig* config, const char* family, bool bold) {
    if (!config) return nullptr;
    // What Cairo asks for when the family is selected, and fontconfig's defaults.
    Pattern wanted(FcPatternCreate());
    if (!wanted) return nullptr;
    FcPatternAddString(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(wanted.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(wanted.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    Pattern found(FcFontMatch(config, wanted.get(), &result));
    FcChar8* file = nullptr;
    int index = 0, slant = -1;
    double weight = 0.0;
    if (!found || !has_family(found.get(), family) ||
        FcPatternGetString(found.get(), FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetInteger(found.get(), FC_SLANT, 0, &slant) != FcResultMatch || slant != FC_SLANT_ROMAN ||
        FcPatternGetDouble(found.get(), FC_WEIGHT, 0, &weight) != FcResultMatch)
        return nullptr;
    // A bold asked of a family without one would be emboldened by the configuration's rules.
    if (bold && weight <= FC_WEIGHT_MEDIUM) return nullptr;
    if (FcPatternGetInteger(found.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;

    // The file and the rendering as the configuration's rules leave them
    // (Cairo reads the face's options from this pattern as from its own match).
    Pattern face(FcPatternCreate());
    if (!face) return nullptr;
    FcPatternAddString(face.get(), FC_FILE, file);
    FcPatternAddInteger(face.get(), FC_INDEX, index);
    FcPatternAddBool(face.get(), FC_ANTIALIAS, FcTrue);
    FcPatternAddBool(face.get(), FC_HINTING, FcTrue);
    FcPatternAddInteger(face.get(), FC_HINT_STYLE, FC_HINT_SLIGHT);
    FcPatternAddInteger(face.get(), FC_LCD_FILTER, FC_LCD_DEFAULT);
    FcPatternAddBool(face.get(), FC_EMBEDDED_BITMAP, FcTrue);
    FcPatternAddBool(face.get(), FC_AUTOHINT, FcFalse);
    FcPatternAddBool(face.get(), FC_VERTICAL_LAYOUT, FcFalse);
    FcPatternAddBool(face.get(), FC_EMBOLDEN, FcFalse);
    cairo_font_face_t* made = cairo_ft_font_face_create_for_pattern(face.get());
    if (cairo_font_face_status(made) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(made);
        return nullptr;
    }
    return made;
}

}  // namespace

cairo_font_face_t* find_font_face(const char* family, bool bold) { return face_in(folders_only().get(), family, bold); }

void set_map_font(cairo_t* cr, const char* family, bool bold) {
    // Found once per process and family; kept, as scaled fonts are cached by their face.
    // The folders' configuration is read once too, for the regular and the bold alike.
    static std::mutex lock;
    static auto* const faces = new std::map<std::pair<std::string, bool>, cairo_font_face_t*>;
    static FcConfig* config = nullptr;  // never destroyed, as the faces
    static bool config_read = false;
    cairo_font_face_t* face = nullptr;
    {
        std::lock_guard guard(lock);
        auto [it, fresh] = faces->try_emplace({family, bold}, nullptr);
        if (fresh) {
            if (!config_read) config = folders_only().release();
            config_read = true;
            it->second = face_in(config, family, bold);
        }
        face = it->second;
    }
    if (face) cairo_set_font_face(cr, face);
    else cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
}

}  // namespace atmap::maps
