// Fonts for SETFONT/OUTGTEXT and window text, through fontconfig and
// FreeType. A SETFONT size follows the window library's reading of height
// and width: the height is the character cell (ascender to descender, the
// OS/2 Windows metrics) and the width the average character width, so the
// em is scaled separately in x and y. SETFONT text is one-bit (only the
// drawing colour); window text is anti-aliased and blended with integer
// arithmetic. Either way the same font files and text give the same pixels.
// fontconfig is set up once per process; FreeType's faces, sizes and rendered
// glyphs are cached and passed on from one window system to the next.
#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/sjis.hpp"

namespace atmap::platform {

std::optional<FontRequest> parse_font_options(std::string_view options) {
    FontRequest r;
    size_t i = 0;
    auto number = [&](int& target) {
        size_t start = i;
        long v = 0;
        while (i < options.size() && std::isdigit(static_cast<unsigned char>(options[i])) && v < 100000)
            v = v * 10 + (options[i++] - '0');
        if (i == start) return false;
        target = static_cast<int>(v);
        return true;
    };
    while (i < options.size()) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(options[i++])));
        if (c == 't') {
            if (i >= options.size() || options[i] != '\'') return std::nullopt;
            size_t end = options.find('\'', i + 1);
            if (end == std::string_view::npos) return std::nullopt;
            r.typeface = std::string(options.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == 'h') {
            if (!number(r.height)) return std::nullopt;
        } else if (c == 'w') {
            if (!number(r.width)) return std::nullopt;
        } else if (c == 'n') {
            int ignored = 0;
            if (!number(ignored)) return std::nullopt;
        } else if (std::string_view(" bfpveuir").find(c) != std::string_view::npos) {
            // style letters (bold, fixed, proportional, vector, ...): not used
        } else {
            return std::nullopt;
        }
    }
    return r;
}

namespace {

// The font of window text: Japanese, monospace, half-width = one cell.
constexpr const char* WINDOW_TEXT_FAMILY = "IPAGothic";

struct Glyph {
    int left = 0;  // bitmap offset from the pen position
    int top = 0;   // rows of the bitmap above the baseline
    int width = 0;
    int rows = 0;
    long advance = 0;  // 26.6 pixels
    std::vector<unsigned char> coverage;  // 0..255 per pixel
};

struct SizedFont {
    FT_Face face = nullptr;
    long baseline = 0;  // 26.6 pixels from the top of the cell
    FT_Int32 load_flags = FT_LOAD_DEFAULT;
    bool exact_advances = false;  // unhinted advances, so the asked width holds
    FT_Render_Mode render_mode = FT_RENDER_MODE_NORMAL;
    std::map<uint32_t, Glyph> glyphs;
};

// The code points of a Shift-JIS text.
std::vector<uint32_t> code_points(std::string_view sjis) {
    const std::string u = to_utf8(sjis);
    std::vector<uint32_t> out;
    for (size_t i = 0; i < u.size();) {
        auto b = static_cast<unsigned char>(u[i]);
        int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        uint32_t cp = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (int k = 1; k < n && i + static_cast<size_t>(k) < u.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(u[i + static_cast<size_t>(k)]) & 0x3Fu);
        out.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

long round_26_6(double pixels) { return std::lround(pixels * 64.0); }

// The average character width in font units as OS/2 tables defined it up to
// version 2: the lowercase letters and the blank weighted by their English
// frequency. Newer tables average every glyph (Liberation Serif: 1163 units
// against the 821 of the Times New Roman it stands in for, whose own field
// follows the old rule), so the old rule is applied to the font's advances;
// without those glyphs the table's field serves. 0 when neither is there.
double average_char_width(FT_Face face) {
    static constexpr int WEIGHTS[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20, 56,
                                        56, 17, 4,  49, 56, 71,  31, 10, 18, 3,  18, 2, 166};
    long long sum = 0;
    bool complete = true;
    for (int i = 0; i < 27 && complete; ++i) {
        const FT_ULong c = i < 26 ? static_cast<FT_ULong>('a' + i) : ' ';
        complete = FT_Get_Char_Index(face, c) != 0 && FT_Load_Char(face, c, FT_LOAD_NO_SCALE) == 0;
        if (complete) sum += static_cast<long long>(WEIGHTS[i]) * face->glyph->metrics.horiAdvance;
    }
    if (complete && sum > 0) return static_cast<double>(sum) / 1000.0;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    return os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : 0.0;
}

// The character cell of a face in font units: the OS/2 Windows metrics
// when the font has them, else its ascender and descender.
struct CellMetrics {
    double ascent;
    double cell;
};
CellMetrics cell_metrics(FT_Face face) {
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->usWinAscent + os2->usWinDescent > 0)
        return {static_cast<double>(os2->usWinAscent), static_cast<double>(os2->usWinAscent) + os2->usWinDescent};
    return {static_cast<double>(face->ascender), static_cast<double>(face->ascender) - face->descender};
}

// Blends colour c over the pixel with coverage a (0..255).
uint32_t blend(uint32_t pixel, uint32_t c, unsigned a) {
    if (a == 255) return c;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        unsigned fg = (c >> shift) & 0xFFu, bg = (pixel >> shift) & 0xFFu;
        out |= ((fg * a + bg * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

// fontconfig's configuration and font list, read once per process: reading
// them costs more than drawing a recording's charts. Matching goes through
// one lock (fontconfig's thread safety varies with its version).
struct FontConfiguration {
    std::mutex lock;
    FcConfig* config = nullptr;  // null when it cannot be read
};

FontConfiguration& font_configuration() {
    // Never destroyed: a window system may end after static destruction began.
    static FontConfiguration* const c = [] {
        auto* made = new FontConfiguration;
        made->config = FcInitLoadConfigAndFonts();
        return made;
    }();
    return *c;
}

// FreeType with the faces opened, their sizes and rendered glyphs. FreeType
// faces are not thread-safe: a cache serves one window system at a time and
// goes back to the process's pool when it ends, for the next one (the next
// recording of a batch worker) to draw with the same glyphs.
struct FontCache {
    FT_Library library = nullptr;
    bool library_failed = false;
    std::map<std::string, int> ids;  // file, index and size -> font handle
    // family and size -> font handle, or -1 and why there is none
    std::map<std::string, std::pair<int, std::string>> requests;
    std::vector<SizedFont> fonts;

    ~FontCache() {
        for (SizedFont& f : fonts) FT_Done_Face(f.face);
        if (library) FT_Done_FreeType(library);
    }
};

struct FontCachePool {
    std::mutex lock;
    std::vector<std::unique_ptr<FontCache>> free;
};

FontCachePool& font_cache_pool() {
    static FontCachePool* const pool = new FontCachePool;  // never destroyed, as above
    return *pool;
}

std::unique_ptr<FontCache> borrow_font_cache() {
    FontCachePool& pool = font_cache_pool();
    {
        std::lock_guard guard(pool.lock);
        if (!pool.free.empty()) {
            std::unique_ptr<FontCache> c = std::move(pool.free.back());
            pool.free.pop_back();
            return c;
        }
    }
    auto c = std::make_unique<FontCache>();
    if (FT_Init_FreeType(&c->library) != 0) {
        c->library = nullptr;
        c->library_failed = true;
    }
    return c;
}

void return_font_cache(std::unique_ptr<FontCache> c) {
    if (!c) return;
    FontCachePool& pool = font_cache_pool();
    std::lock_guard guard(pool.lock);
    pool.free.push_back(std::move(c));
}

}  // namespace

struct Fonts::Impl {
    bool initialized = false;
    bool available = false;
    bool warned = false;
    std::function<void(const std::string&)> on_warning;
    std::unique_ptr<FontCache> cache;
    std::vector<SizedFont>* fonts = nullptr;  // the cache's
    int window_text_font = -2;  // -2: not looked for yet
    bool ascii_backslash = false;

    ~Impl() { return_font_cache(std::move(cache)); }

    void warn(const std::string& what) {
        if (warned) return;
        warned = true;
        if (on_warning) on_warning(what + "; text is not drawn");
    }

    void initialize() {
        if (initialized) return;
        initialized = true;
        cache = borrow_font_cache();
        fonts = &cache->fonts;
        if (cache->library_failed) {
            warn("FreeType cannot be initialised");
            return;
        }
        if (!font_configuration().config) {
            warn("fontconfig cannot be initialised");
            return;
        }
        available = true;
    }

    // The file and face index fontconfig offers for a family, or false.
    static bool match(const std::string& family_utf8, std::string& file, int& index) {
        FontConfiguration& fc = font_configuration();
        std::lock_guard guard(fc.lock);
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return false;
        if (!family_utf8.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_utf8.c_str()));
        FcConfigSubstitute(fc.config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* found = FcFontMatch(fc.config, pattern, &result);
        FcPatternDestroy(pattern);
        if (!found) return false;
        FcChar8* path = nullptr;
        bool ok = FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch && path != nullptr;
        if (ok) {
            file = reinterpret_cast<const char*>(path);
            if (FcPatternGetInteger(found, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        }
        FcPatternDestroy(found);
        return ok;
    }

    // A font of the family; the sizing function gets the new face and sets
    // its size and baseline. -1 when there is no font (said once per window
    // system, also when an earlier one already found there is none).
    template <class Sizing>
    int open(const std::string& family_utf8, const std::string& size_key, Sizing sizing) {
        initialize();
        if (!available) return -1;
        // The same request comes hundreds of times a run: answer it without fontconfig.
        const std::string request_key = family_utf8 + "#" + size_key;
        auto it = cache->requests.find(request_key);
        if (it == cache->requests.end()) {
            std::string why;
            const int id = open_uncached(family_utf8, size_key, sizing, why);
            it = cache->requests.emplace(request_key, std::make_pair(id, std::move(why))).first;
        }
        if (it->second.first < 0) warn(it->second.second);
        return it->second.first;
    }

    template <class Sizing>
    int open_uncached(const std::string& family_utf8, const std::string& size_key, Sizing sizing, std::string& why) {
        std::string file;
        int index = 0;
        if (!match(family_utf8, file, index)) {
            why = "no font found for \"" + family_utf8 + "\"";
            return -1;
        }
        const std::string key = file + "#" + std::to_string(index) + "#" + size_key;
        if (auto it = cache->ids.find(key); it != cache->ids.end()) return it->second;
        SizedFont f;
        if (FT_New_Face(cache->library, file.c_str(), index, &f.face) != 0) {
            why = "cannot load font " + file;
            return -1;
        }
        if (!sizing(f)) {
            FT_Done_Face(f.face);
            why = "cannot size font " + file;
            return -1;
        }
        fonts->push_back(std::move(f));
        const int id = static_cast<int>(fonts->size()) - 1;
        cache->ids.emplace(key, id);
        return id;
    }

    const Glyph* glyph(int font, uint32_t cp) {
        SizedFont& f = (*fonts)[static_cast<size_t>(font)];
        if (auto it = f.glyphs.find(cp); it != f.glyphs.end()) return &it->second;
        Glyph g;
        if (FT_Load_Char(f.face, cp, f.load_flags) == 0) {
            FT_GlyphSlot slot = f.face->glyph;
            g.advance = f.exact_advances ? (slot->linearHoriAdvance + 512) >> 10 : slot->advance.x;
            if (slot->format == FT_GLYPH_FORMAT_BITMAP || FT_Render_Glyph(slot, f.render_mode) == 0) {
                const FT_Bitmap& bm = slot->bitmap;
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = static_cast<int>(bm.width);
                g.rows = static_cast<int>(bm.rows);
                g.coverage.assign(static_cast<size_t>(g.width) * g.rows, 0);
                for (int y = 0; y < g.rows; ++y) {
                    const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
                    for (int x = 0; x < g.width; ++x) {
                        unsigned a = 0;
                        if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                            a = bm.num_grays > 1 ? row[x] * 255u / (bm.num_grays - 1u) : 0;
                        else if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                            a = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255u : 0u;
                        g.coverage[static_cast<size_t>(y) * g.width + x] = static_cast<unsigned char>(a);
                    }
                }
            }
        }
        return &f.glyphs.emplace(cp, std::move(g)).first->second;
    }

    // Draws a glyph with its pen at (pen_x, baseline_y), within the clip box.
    static void draw(Surface& s, const Glyph& g, int pen_x, int baseline_y, uint32_t colour,
                     int clip_x0, int clip_y0, int clip_x1, int clip_y1) {
        clip_x0 = std::max(clip_x0, 0);
        clip_y0 = std::max(clip_y0, 0);
        clip_x1 = std::min(clip_x1, s.width);
        clip_y1 = std::min(clip_y1, s.height);
        const int x0 = pen_x + g.left, y0 = baseline_y - g.top;
        for (int gy = 0; gy < g.rows; ++gy) {
            const int y = y0 + gy;
            if (y < clip_y0 || y >= clip_y1) continue;
            for (int gx = 0; gx < g.width; ++gx) {
                const int x = x0 + gx;
                if (x < clip_x0 || x >= clip_x1) continue;
                unsigned a = g.coverage[static_cast<size_t>(gy) * g.width + gx];
                if (a == 0) continue;
                uint32_t& px = s.pixels[static_cast<size_t>(y) * s.width + x];
                px = blend(px, colour, a);
            }
        }
    }
};

Fonts::Fonts(std::function<void(const std::string&)> warn) : impl_(std::make_unique<Impl>()) {
    impl_->on_warning = std::move(warn);
}
Fonts::~Fonts() = default;

void Fonts::initialize() { impl_->initialize(); }

int Fonts::select(const FontRequest& request) {
    const std::string family = to_utf8(request.typeface);
    const std::string size_key = std::to_string(request.height) + "x" + std::to_string(request.width);
    return impl_->open(family, size_key, [&](SizedFont& f) {
        FT_Face face = f.face;
        const double em = face->units_per_EM > 0 ? face->units_per_EM : 2048.0;
        const auto [ascent, font_cell] = cell_metrics(face);
        const double cell = font_cell > 0 ? font_cell : em;
        double average = average_char_width(face);
        if (average <= 0) average = em / 2;
        // Pixels per em in y from the cell height, in x from the average width;
        // a size not given follows the other one's scale.
        double ppem_y = request.height > 0 ? request.height * em / cell : 0;
        double ppem_x = request.width > 0 ? request.width * em / average : 0;
        if (ppem_y <= 0) ppem_y = ppem_x > 0 ? ppem_x : 16 * em / cell;
        if (ppem_x <= 0) ppem_x = ppem_y;
        if (FT_Set_Char_Size(face, round_26_6(ppem_x), round_26_6(ppem_y), 72, 72) != 0) return false;
        f.baseline = round_26_6(ascent * ppem_y / em);
        // Labels and titles in the drawing colour only, hinted for one-bit
        // rendering: chart images hold just their three colours, as the window
        // library's text left them. The advances are the unhinted ones, so the
        // asked width holds (hinted advances round a 6.2-pixel digit down to 5).
        f.load_flags = FT_LOAD_TARGET_MONO;
        f.render_mode = FT_RENDER_MODE_MONO;
        f.exact_advances = true;
        return true;
    });
}

int Fonts::draw_text(Surface& s, int font, int x, int y, std::string_view sjis_text, Rgb colour) {
    if (font < 0 || !impl_->fonts || font >= static_cast<int>(impl_->fonts->size())) return 0;
    const SizedFont& f = (*impl_->fonts)[static_cast<size_t>(font)];
    const int baseline_y = y + static_cast<int>((f.baseline + 32) >> 6);
    const uint32_t px = pixel_of(colour);
    long pen = 0;  // 26.6, from x
    for (uint32_t cp : code_points(sjis_text)) {
        const Glyph* g = impl_->glyph(font, cp);
        if (cp >= 0x20)
            Impl::draw(s, *g, x + static_cast<int>((pen + 32) >> 6), baseline_y, px, 0, 0, s.width, s.height);
        pen += g->advance;
    }
    return static_cast<int>((pen + 32) >> 6);
}

void Fonts::draw_cell_character(Surface& s, int x, int y, int cells, std::string_view sjis_char, Rgb colour) {
    Impl& m = *impl_;
    if (m.window_text_font == -2) {
        m.window_text_font = m.open(WINDOW_TEXT_FAMILY, "cell", [](SizedFont& f) {
            // One em is two cells wide and one cell high.
            if (FT_Set_Pixel_Sizes(f.face, 2 * CELL_WIDTH, CELL_HEIGHT) != 0) return false;
            const auto [ascent, cell] = cell_metrics(f.face);
            f.baseline = round_26_6(cell > 0 ? CELL_HEIGHT * ascent / cell : CELL_HEIGHT * 0.875);
            return true;
        });
    }
    if (m.window_text_font < 0) return;
    const std::vector<uint32_t> cps = code_points(sjis_char);
    if (cps.empty() || cps[0] <= 0x20) return;
    const SizedFont& f = (*m.fonts)[static_cast<size_t>(m.window_text_font)];
    // The font's own backslash is a yen sign; its full-width reverse solidus, centred in the cell, is not.
    constexpr uint32_t FULLWIDTH_REVERSE_SOLIDUS = 0xFF3C;
    const bool backslash = m.ascii_backslash && cps[0] == '\\';
    const Glyph* g = m.glyph(m.window_text_font, backslash ? FULLWIDTH_REVERSE_SOLIDUS : cps[0]);
    // At the cell's size the hinting thins the underscore's rule to no rows: drawn one pixel high.
    Glyph rule;
    if (g->rows == 0 && g->width > 0) {
        rule = *g;
        rule.rows = 1;
        rule.coverage.assign(static_cast<size_t>(rule.width), 255);
        g = &rule;
    }
    int baseline_y = y + static_cast<int>((f.baseline + 32) >> 6);
    // A mark wholly under the baseline is lifted into the cell rather than cut.
    if (const int overflow = baseline_y - g->top + g->rows - (y + CELL_HEIGHT); g->top <= 0 && overflow > 0)
        baseline_y -= overflow;
    const int pen_x = backslash ? x + (cells * CELL_WIDTH - g->width) / 2 - g->left : x;
    Impl::draw(s, *g, pen_x, baseline_y, pixel_of(colour), x, y, x + cells * CELL_WIDTH, y + CELL_HEIGHT);
}

void Fonts::set_ascii_backslash(bool on) { impl_->ascii_backslash = on; }

}  // namespace atmap::platform
