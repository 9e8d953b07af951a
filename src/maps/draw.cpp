// The pictures are laid out in device units (pixels of the PNG, points of
// SVG/PDF). A panel is a square; the electrodes' bounding box is fitted
// into it keeping proportions, y upward. The field is rasterised per panel
// under the vector layers: into the page's own pixels where that is what
// painting an image would give, else into an image surface painted there.
#include "maps/draw.hpp"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/numbers.hpp"
#include "maps/cairo_handles.hpp"
#include "maps/colour.hpp"
#include "maps/label_stamps.hpp"
#include "maps/map_font.hpp"
#include "maps/mesh.hpp"
#include "platform/files.hpp"

namespace atmap::maps {

namespace {

constexpr const char* FONT = "Liberation Sans";
constexpr double MARGIN = 20.0;
constexpr double BAR_AREA = 110.0;  // colour bar, its ticks and label
constexpr double PRINT_RASTER = 3.0;

// How big the parts of one picture are drawn.
struct Style {
    double panel;        // side of a panel's square
    double dot;          // electrode radius
    double line;         // isochrone width
    bool lead_numbers;
    bool level_labels;
    double panel_font;   // panel names
};

constexpr Style FULL{420.0, 3.5, 1.3, true, true, 13.0};
constexpr Style TILE{150.0, 1.8, 0.7, false, false, 0.0};

// A level or tick: whole numbers without decimals.
std::string number(double v) { return fixed_text(v, std::abs(v - std::round(v)) < 1e-9 ? 0 : 1); }

void check(cairo_status_t status, const std::filesystem::path& path) {
    if (status != CAIRO_STATUS_SUCCESS) throw IoError(path.string(), cairo_status_to_string(status));
}

// The text with every byte that is not part of a valid UTF-8 character as
// U+FFFD: names come from files (a recording's path, a layout's panel) and
// Cairo refuses to draw anything else.
std::string valid_utf8(std::string_view in) {
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        char32_t code = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
        bool ok = n > 0 && i + n <= in.size();
        for (size_t k = 1; ok && k < n; ++k) {
            const auto t = static_cast<unsigned char>(in[i + k]);
            ok = (t >> 6) == 0x2;
            code = (code << 6) | (t & 0x3F);
        }
        // Not overlong, no surrogate, within Unicode.
        static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && code >= least[n] && (code < 0xD800 || code > 0xDFFF) && code <= 0x10FFFF;
        out += ok ? in.substr(i, n) : std::string_view("\xEF\xBF\xBD");
        i += ok ? n : 1;
    }
    return out;
}

// Cairo sets SVG text as glyph outlines, which no editor takes for text: an
// SVG page collects its texts as <text> elements instead (user data of the
// surface), and close_page writes them into the file.
const cairo_user_data_key_t SVG_TEXTS{};

std::string* svg_texts(cairo_t* cr) {
    return static_cast<std::string*>(cairo_surface_get_user_data(cairo_get_target(cr), &SVG_TEXTS));
}

std::string xml_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// The halo is a white outline under the text: a copy of its own, as not every
// reader of SVG paints a stroke under the fill.
std::string svg_text(cairo_t* cr, double x, double y, const std::string& s, double size, bool bold, bool halo) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    auto n = [](double v) { return fixed_text(v, 3); };
    const std::string head = "<text transform=\"matrix(" + n(m.xx) + " " + n(m.yx) + " " + n(m.xy) + " " + n(m.yy) +
                             " " + n(m.x0) + " " + n(m.y0) + ")\" x=\"" + n(x) + "\" y=\"" + n(y) +
                             "\" font-family=\"" + FONT + "\" font-size=\"" + n(size) + "\"" +
                             (bold ? " font-weight=\"bold\"" : "");
    const std::string body = ">" + xml_escaped(s) + "</text>\n";
    std::string out;
    if (halo) out = head + " fill=\"none\" stroke=\"#ffffff\" stroke-opacity=\"0.85\" stroke-width=\"2.5\"" + body;
    return out + head + " fill=\"#1a1a1a\"" + body;
}

// `stamped`: a lead's number, at the same place on every map of a layout,
// drawn from the coverage Cairo gave it once (label_stamps.hpp).
void text(cairo_t* cr, double x, double y, const std::string& raw, double size, bool bold = false,
          double align = 0.0, bool halo = false, bool stamped = false) {
    const std::string s = valid_utf8(raw);
    set_map_font(cr, FONT, bold);
    cairo_set_font_size(cr, size);
    // Left-aligned text (most of it: the leads' numbers) needs no measuring.
    double x0 = x;
    if (align != 0.0) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, s.c_str(), &e);
        x0 = x - align * e.x_advance;
    }
    if (std::string* texts = svg_texts(cr)) {
        *texts += svg_text(cr, x0, y, s, size, bold, halo);
        return;
    }
    if (halo) {
        thread_local LabelStamps stamps;
        if (stamped) stamps.draw(cr, x0, y, s);
        else halo_text_by_cairo(cr, x0, y, s);
        return;
    }
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    cairo_move_to(cr, x0, y);
    cairo_show_text(cr, s.c_str());
}

// Where a panel's electrodes go inside the square at (left, top).
struct PanelFrame {
    double cx, cy, mx, my, k;
    double dev_x(const Point& p) const { return cx + (p.x - mx) * k; }
    double dev_y(const Point& p) const { return cy - (p.y - my) * k; }
};

PanelFrame frame_of(const Layout& layout, int panel, double left, double top, double side, double inset) {
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (int j = 0; j < LEADS; ++j)
        if (layout.panel[j] == panel) {
            x0 = std::min(x0, layout.position[j].x);
            x1 = std::max(x1, layout.position[j].x);
            y0 = std::min(y0, layout.position[j].y);
            y1 = std::max(y1, layout.position[j].y);
        }
    const double extent = std::max(x1 - x0, y1 - y0);
    const double k = extent > 0.0 ? (side - 2.0 * inset) / extent : 1.0;
    return {left + side / 2.0, top + side / 2.0, (x0 + x1) / 2.0, (y0 + y1) / 2.0, k};
}

// A rectangle in device units, for keeping labels apart.
struct Box {
    double x0, y0, x1, y1;
    bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// One electrode's mark: at (x, y) in device units, of lead j.
struct Electrode {
    double x, y;
    bool filled;  // a value: filled; none: a hollow ring
    int j;
};

void electrode_path(cairo_t* cr, const Electrode& e, const Style& st) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, e.x, e.y, e.filled ? st.dot : st.dot * 1.3, 0.0, 2.0 * M_PI);
}

// The two layers of a mark, in the order they are drawn: a filled mark's
// disc and its white rim; a hollow mark's white ring and the red one on it.
struct MarkLayer {
    bool fill;
    double width;  // of the line, in dots
    double r, g, b;
};
constexpr MarkLayer FILLED_LAYERS[2] = {{true, 0.0, 0.05, 0.05, 0.05}, {false, 0.3, 1.0, 1.0, 1.0}};
constexpr MarkLayer HOLLOW_LAYERS[2] = {{false, 1.0, 1.0, 1.0, 1.0}, {false, 0.5, 0.8, 0.0, 0.0}};

void draw_layer(cairo_t* cr, const MarkLayer& l, const Style& st) {
    cairo_set_source_rgb(cr, l.r, l.g, l.b);
    if (l.fill) {
        cairo_fill(cr);
        return;
    }
    cairo_set_line_width(cr, st.dot * l.width);
    cairo_stroke(cr);
}

void draw_electrode(cairo_t* cr, const Electrode& e, const Style& st) {
    for (const MarkLayer& l : e.filled ? FILLED_LAYERS : HOLLOW_LAYERS) {
        electrode_path(cr, e, st);
        draw_layer(cr, l, st);
    }
    if (st.lead_numbers)
        text(cr, e.x + st.dot + 1.5, e.y - st.dot - 1.0, std::to_string(e.j + 1), 8.5, false, 0.0, true, true);
}

// The electrodes of a contact sheet's tiles are the same marks at the same
// places in every tile, and Cairo spends far more on their few pixels than
// on anything else there. They are drawn once, as the coverage Cairo gives
// each pixel (its anti-aliasing), and that coverage is blended into each
// tile as Cairo blends an opaque colour: the same pixels, provided the tile's
// marks are, in Cairo's own fixed-point units, those of the stamp moved by
// whole pixels. That is checked on Cairo's copy of the tile's path, so a
// tile whose marks differ even by a rounding is drawn by Cairo instead.
class ElectrodeStamps {
public:
    // Draws the marks on the image surface of `cr` and returns true, or
    // returns false having drawn nothing.
    bool draw(cairo_t* cr, int panel, const std::vector<Electrode>& marks, const Style& st) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        if (m.xx != 1.0 || m.yx != 0.0 || m.xy != 0.0 || m.yy != 1.0 || m.x0 != 0.0 || m.y0 != 0.0) return false;
        if (marks.empty() || !apart(marks, st)) return false;
        cairo_new_path(cr);
        for (const Electrode& e : marks) electrode_path(cr, e, st);
        std::vector<cairo_path_data_t> data = copied_path(cr);
        cairo_new_path(cr);
        if (data.empty()) return false;  // not copied: the marks make a path
        std::vector<bool> filled;
        for (const Electrode& e : marks) filled.push_back(e.filled);

        std::vector<Stamp>& stamps = by_panel_[panel];
        for (const Stamp& stamp : stamps)
            if (int dx = 0, dy = 0; stamp.filled == filled && moved_by(stamp.path, data, dx, dy)) {
                apply(cr, stamp, dx, dy);
                return true;
            }
        if (stamps.size() >= MAX_STAMPS) return false;
        Stamp stamp;
        if (!make(marks, st, stamp)) return false;
        stamp.path = std::move(data);
        stamp.filled = std::move(filled);
        stamps.push_back(std::move(stamp));
        apply(cr, stamps.back(), 0, 0);
        return true;
    }

private:
    static constexpr size_t MAX_STAMPS = 8;  // per panel: beats differ in which leads have no value

    // A row's run of pixels with some coverage, in the stamp's box.
    struct Run {
        int v, u0, u1;
        size_t at;  // its first coverage in `alpha`
    };
    struct Layer {
        uint32_t pixel;  // the colour as Cairo stores it
        std::vector<Run> runs;
        std::vector<unsigned char> alpha;
    };
    struct Stamp {
        std::vector<cairo_path_data_t> path;
        std::vector<bool> filled;
        int x0 = 0, y0 = 0, w = 0, h = 0;  // the coverage's box in device pixels
        std::vector<Layer> layers;
    };
    std::map<int, std::vector<Stamp>> by_panel_;

    // Half the side of a box holding a mark's pixels: the hollow ring's
    // outer edge (1.3 + 0.5 dot) and a pixel more than anti-aliasing reaches.
    static double reach(const Style& st) { return st.dot * 1.8 + 2.0; }

    // No pixel of one mark is a pixel of another, so that the marks' layers
    // may be laid over all of them one after the other.
    static bool apart(const std::vector<Electrode>& marks, const Style& st) {
        const double r = reach(st);
        for (size_t a = 0; a < marks.size(); ++a)
            for (size_t b = a + 1; b < marks.size(); ++b)
                if (std::abs(marks[a].x - marks[b].x) < 2.0 * r && std::abs(marks[a].y - marks[b].y) < 2.0 * r)
                    return false;
        return true;
    }

    // `to` is `from` moved by whole pixels (dx, dy): every point of it.
    static bool moved_by(const std::vector<cairo_path_data_t>& from, const std::vector<cairo_path_data_t>& to, int& dx,
                         int& dy) {
        if (from.size() != to.size() || from.size() < 2) return false;
        const double mx = to[1].point.x - from[1].point.x, my = to[1].point.y - from[1].point.y;
        if (std::floor(mx) != mx || std::floor(my) != my || std::abs(mx) > 1e6 || std::abs(my) > 1e6) return false;
        for (size_t i = 0; i < from.size();) {
            const cairo_path_data_t& h = from[i];
            if (h.header.type != to[i].header.type || h.header.length != to[i].header.length || h.header.length < 1)
                return false;
            for (int k = 1; k < h.header.length; ++k) {
                const auto& p = from[i + static_cast<size_t>(k)].point;
                const auto& q = to[i + static_cast<size_t>(k)].point;
                if (q.x != p.x + mx || q.y != p.y + my) return false;
            }
            i += static_cast<size_t>(h.header.length);
        }
        dx = static_cast<int>(mx);
        dy = static_cast<int>(my);
        return true;
    }

    // The colour of an opaque source as Cairo writes it into an RGB24 surface.
    static uint32_t cairo_pixel(double r, double g, double b) {
        Surface one(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
        Context c(cairo_create(one.get()));
        cairo_set_source_rgb(c.get(), r, g, b);
        cairo_paint(c.get());
        cairo_surface_flush(one.get());
        uint32_t pixel;
        std::memcpy(&pixel, cairo_image_surface_get_data(one.get()), 4);
        return pixel;
    }

    // Each mark's layers drawn by Cairo one by one, as draw_electrode draws
    // them, into alpha surfaces: what Cairo stores there is the coverage.
    static bool make(const std::vector<Electrode>& marks, const Style& st, Stamp& stamp) {
        // A margin wider than Cairo's bound on a stroke's reach (the miter
        // limit's 10 widths), so that the surface's edge does not cut it.
        const double margin = reach(st) + 15.0 * st.dot + 4.0;
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (const Electrode& e : marks) {
            x0 = std::min(x0, e.x);
            y0 = std::min(y0, e.y);
            x1 = std::max(x1, e.x);
            y1 = std::max(y1, e.y);
        }
        if (!(x1 - x0 < 4096.0 && y1 - y0 < 4096.0)) return false;  // a panel's marks are far closer
        stamp.x0 = static_cast<int>(std::floor(x0 - margin));
        stamp.y0 = static_cast<int>(std::floor(y0 - margin));
        stamp.w = static_cast<int>(std::ceil(x1 + margin)) - stamp.x0;
        stamp.h = static_cast<int>(std::ceil(y1 + margin)) - stamp.y0;
        for (int layer = 0; layer < 4; ++layer) {
            const bool of_filled = layer < 2;
            const MarkLayer& l = of_filled ? FILLED_LAYERS[layer] : HOLLOW_LAYERS[layer - 2];
            Surface alpha(cairo_image_surface_create(CAIRO_FORMAT_A8, stamp.w, stamp.h));
            cairo_surface_set_device_offset(alpha.get(), -stamp.x0, -stamp.y0);
            Context c(cairo_create(alpha.get()));
            cairo_set_line_cap(c.get(), CAIRO_LINE_CAP_ROUND);  // as the isochrones left it
            bool any = false;
            for (const Electrode& e : marks)
                if (e.filled == of_filled) {
                    electrode_path(c.get(), e, st);
                    draw_layer(c.get(), {l.fill, l.width, 1.0, 1.0, 1.0}, st);
                    any = true;
                }
            if (cairo_status(c.get()) != CAIRO_STATUS_SUCCESS) return false;
            if (!any) continue;
            cairo_surface_flush(alpha.get());
            const unsigned char* data = cairo_image_surface_get_data(alpha.get());
            const int stride = cairo_image_surface_get_stride(alpha.get());
            Layer out{cairo_pixel(l.r, l.g, l.b), {}, {}};
            for (int v = 0; v < stamp.h; ++v) {
                const unsigned char* row = data + static_cast<ptrdiff_t>(v) * stride;
                for (int u = 0; u < stamp.w;) {
                    if (row[u] == 0) {
                        ++u;
                        continue;
                    }
                    Run run{v, u, u, out.alpha.size()};
                    while (run.u1 < stamp.w && row[run.u1] != 0) out.alpha.push_back(row[run.u1++]);
                    out.runs.push_back(run);
                    u = run.u1;
                }
            }
            stamp.layers.push_back(std::move(out));
        }
        return true;
    }

    // Cairo's blend of an opaque colour at coverage a into a pixel (its
    // in-place span fill of RGB24 and ARGB32): all four bytes, each
    // rounded as there.
    static uint32_t mul8x2_8(uint32_t x, uint32_t a) {
        const uint32_t t = (x & 0x00ff00ffu) * a + 0x007f007fu;
        return ((t + ((t >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    }
    static uint32_t add8x2_8x2(uint32_t x, uint32_t y) {
        uint32_t t = x + y;
        t |= 0x01000100u - ((t >> 8) & 0x00ff00ffu);
        return t & 0x00ff00ffu;
    }
    static uint32_t lerp(uint32_t src, uint32_t a, uint32_t dst) {
        const uint32_t na = 255u - a;
        return add8x2_8x2(mul8x2_8(src, a), mul8x2_8(dst, na)) |
               (add8x2_8x2(mul8x2_8(src >> 8, a), mul8x2_8(dst >> 8, na)) << 8);
    }

    static void apply(cairo_t* cr, const Stamp& stamp, int dx, int dy) {
        cairo_surface_t* s = cairo_get_target(cr);
        cairo_surface_flush(s);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
        const int left = stamp.x0 + dx, top = stamp.y0 + dy;
        const int u0 = std::max(0, -left), u1 = std::min(stamp.w, width - left);
        const int v0 = std::max(0, -top), v1 = std::min(stamp.h, height - top);
        for (const Layer& l : stamp.layers)
            for (const Run& run : l.runs) {
                if (run.v < v0 || run.v >= v1) continue;
                const unsigned char* a = l.alpha.data() + run.at - run.u0;
                auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(top + run.v) * stride) + left;
                for (int u = std::max(run.u0, u0); u < std::min(run.u1, u1); ++u)
                    row[u] = a[u] == 255 ? l.pixel : lerp(l.pixel, a[u], row[u]);
            }
        cairo_surface_mark_dirty_rectangle(s, std::max(0, left), std::max(0, top), std::max(0, u1 - u0),
                                           std::max(0, v1 - v0));
    }
};

// The field's pixels written as the rasteriser computes them: each value's
// palette entry (as viridis_index of its fraction of the scale), `outside`
// for a value that is NaN.
class FieldColours {
public:
    FieldColours(unsigned char* data, int stride, const Scale& scale, uint32_t outside)
        : data_(data), stride_(stride), lo_(scale.lo), span_(scale.hi - scale.lo), outside_(outside) {}

    // One row's writer, its pointer and constants in locals of the loop.
    class Row {
    public:
        Row(uint32_t* r, double lo, double span, uint32_t outside)
            : r_(r), lo_(lo), span_(span), outside_(outside)
#if defined(ATMAP_MAPS_SSE2)
              , lo2_(_mm_set1_pd(lo)), span2_(_mm_set1_pd(span))
#endif
        {
        }

        void one(int i, double v) const { r_[i] = colour(v); }

#if defined(ATMAP_MAPS_SSE2)
        template <class MaybeNan>
        void two(int i, __m128d v, int passed, MaybeNan) const {
            if (MaybeNan::value && _mm_movemask_pd(_mm_cmpunord_pd(v, v)) != 0) {
                double lanes[2];
                _mm_storeu_pd(lanes, v);
                if (passed & 1) r_[i] = colour(lanes[0]);
                if (passed & 2) r_[i + 1] = colour(lanes[1]);
                return;
            }
            // The fractions as colour() takes them, lane by lane.
            const uint64_t index = viridis_indexes(_mm_div_pd(_mm_sub_pd(v, lo2_), span2_));
            const uint32_t c0 = palette_[static_cast<uint32_t>(index)], c1 = palette_[index >> 32];
            if (passed == 3) {
                r_[i] = c0;
                r_[i + 1] = c1;
            } else if (passed & 1) {
                r_[i] = c0;
            } else {
                r_[i + 1] = c1;
            }
        }
#endif

    private:
        // The value's fraction of the scale, its span subtracted once: the same operations.
        uint32_t colour(double v) const { return std::isnan(v) ? outside_ : palette_[viridis_index((v - lo_) / span_)]; }

        uint32_t* r_;
        double lo_, span_;
        uint32_t outside_;
        const uint32_t* palette_ = viridis_pixels();
#if defined(ATMAP_MAPS_SSE2)
        __m128d lo2_, span2_;
#endif
    };

    Row row(int k) const {
        return {reinterpret_cast<uint32_t*>(data_ + static_cast<ptrdiff_t>(k) * stride_), lo_, span_, outside_};
    }

private:
    unsigned char* data_;
    int stride_;
    double lo_, span_;
    uint32_t outside_;
};

// Whether drawing on `cr` over the box (x, y, w, h), in device units, is
// drawing straight on its image's pixels with Cairo's defaults: an RGB24
// image surface, no group, transformation or device offset, the operator
// OVER, default antialiasing and fill rule, the box inside the surface and
// its clip.
bool drawn_as_pixels(cairo_t* cr, double x, double y, double w, double h) {
    cairo_surface_t* s = cairo_get_target(cr);
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(s) != CAIRO_FORMAT_RGB24 || cairo_get_group_target(cr) != s ||
        cairo_get_operator(cr) != CAIRO_OPERATOR_OVER || cairo_get_antialias(cr) != CAIRO_ANTIALIAS_DEFAULT ||
        cairo_get_fill_rule(cr) != CAIRO_FILL_RULE_WINDING)
        return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx != 1.0 || m.yx != 0.0 || m.xy != 0.0 || m.yy != 1.0 || m.x0 != 0.0 || m.y0 != 0.0) return false;
    double sx = 0.0, sy = 0.0;
    cairo_surface_get_device_offset(s, &sx, &sy);
    if (sx != 0.0 || sy != 0.0) return false;
    if (!(x >= 0.0 && y >= 0.0 && x + w <= cairo_image_surface_get_width(s) &&
          y + h <= cairo_image_surface_get_height(s)))
        return false;
    cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
    const bool whole = clip->status == CAIRO_STATUS_SUCCESS && clip->num_rectangles == 1 &&
                       clip->rectangles[0].x <= x && clip->rectangles[0].y <= y &&
                       clip->rectangles[0].x + clip->rectangles[0].width >= x + w &&
                       clip->rectangles[0].y + clip->rectangles[0].height >= y + h;
    cairo_rectangle_list_destroy(clip);
    return whole;
}

// The field drawn into the page's own pixels, when that gives the pixels
// painting its image would (see draw_panel); false, having drawn nothing,
// otherwise. The ground is already there, the square (left, top, side).
bool draw_field_in_place(cairo_t* cr, const Mesh& mesh, const PixelGrid& g, const Scale& scale, double left,
                         double top, double side) {
    // Whole pixels, the image's size.
    if (std::floor(left) != left || std::floor(top) != top || side != g.width || g.width != g.height ||
        !drawn_as_pixels(cr, left, top, side, side))
        return false;
    cairo_surface_t* s = cairo_get_target(cr);
    cairo_surface_flush(s);
    const int stride = cairo_image_surface_get_stride(s);
    unsigned char* at = cairo_image_surface_get_data(s) + static_cast<ptrdiff_t>(top) * stride +
                        static_cast<ptrdiff_t>(left) * 4;
    uint32_t ground;  // the square's fill, whole pixels of one colour
    std::memcpy(&ground, at, 4);
    FieldColours colours(at, stride, scale, ground);
    rasterise_into(mesh, g, colours);
    cairo_surface_mark_dirty_rectangle(s, static_cast<int>(left), static_cast<int>(top), g.width, g.height);
    return true;
}

void draw_panel(cairo_t* cr, const Layout& layout, int panel, const MapData& map, const Scale& scale,
                double left, double top, const Style& st, double raster_scale, Interpolation interpolation,
                ElectrodeStamps* stamps) {
    const double side = st.panel;
    const double inset = std::max(st.dot * 3.0, side * 0.05);
    const PanelFrame f = frame_of(layout, panel, left, top, side, inset);

    // The panel's ground, then the field over the hull of the leads with values.
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.93);
    cairo_rectangle(cr, left, top, side, side);
    cairo_fill(cr);

    std::vector<Point> points;
    std::vector<double> values;
    for (int j = 0; j < LEADS; ++j)
        if (layout.panel[j] == panel && map.value[j]) {
            points.push_back(layout.position[j]);
            values.push_back(*map.value[j]);
        }
    Mesh mesh = make_mesh(points, values);
    if (interpolation == Interpolation::Cubic) mesh = smooth_mesh(mesh);

    PixelGrid g;
    g.width = static_cast<int>(std::lround(side * raster_scale));
    g.height = g.width;
    g.dx = 1.0 / (raster_scale * f.k);
    g.dy = -g.dx;
    g.x0 = f.mx + (left - f.cx) / f.k;
    g.y0 = f.my - (top - f.cy) / f.k;
    // The field's colours go straight into the page where its pixels are
    // the image's pixels (a PNG page, no transformation, the panel on whole
    // pixels): painting an opaque colour there copies it, and a transparent
    // one leaves the ground. Otherwise into an image surface, transparent
    // (as created) outside the triangles, painted over the ground.
    if (raster_scale != 1.0 || !draw_field_in_place(cr, mesh, g, scale, left, top, side)) {
        Surface image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g.width, g.height));
        cairo_surface_flush(image.get());
        if (cairo_surface_status(image.get()) == CAIRO_STATUS_SUCCESS) {
            FieldColours colours(cairo_image_surface_get_data(image.get()), cairo_image_surface_get_stride(image.get()),
                                 scale, 0);
            rasterise_into(mesh, g, colours);
        }
        cairo_surface_mark_dirty(image.get());
        cairo_save(cr);
        cairo_translate(cr, left, top);
        cairo_scale(cr, 1.0 / raster_scale, 1.0 / raster_scale);
        cairo_set_source_surface(cr, image.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }

    // Isochrones, and each level's value at the middle of its longest segment.
    const std::vector<Segment> lines = isochrones(mesh, scale.step);
    cairo_set_line_width(cr, st.line);
    cairo_set_source_rgba(cr, 0.0, 0.0, 0.0, 0.75);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    std::map<double, std::vector<const Segment*>> by_level;
    for (const Segment& s : lines) {
        cairo_move_to(cr, f.dev_x(s.a), f.dev_y(s.a));
        cairo_line_to(cr, f.dev_x(s.b), f.dev_y(s.b));
        by_level[s.level].push_back(&s);
    }
    cairo_stroke(cr);
    if (st.level_labels) {
        // Each level's value on its longest segment whose label clears the electrodes,
        // their numbers and the labels placed before; with close isochrones a level
        // may find no such place and stays unlabelled rather than hide them.
        std::vector<Box> taken;
        for (int j = 0; j < LEADS; ++j)
            if (layout.panel[j] == panel) {
                const double x = f.dev_x(layout.position[j]), y = f.dev_y(layout.position[j]);
                const double r = st.dot * 1.3;
                taken.push_back({x - r, y - r, x + r, y + r});
                if (st.lead_numbers)
                    taken.push_back({x + st.dot + 1.5, y - st.dot - 9.0,
                                     x + st.dot + 1.5 + 5.0 * static_cast<double>(std::to_string(j + 1).size()),
                                     y - st.dot});
            }
        auto length = [&](const Segment* s) { return std::hypot(s->b.x - s->a.x, s->b.y - s->a.y); };
        for (auto& [level, segments] : by_level) {
            std::sort(segments.begin(), segments.end(),
                      [&](const Segment* a, const Segment* b) { return length(a) > length(b); });
            const std::string label = number(level);
            const double half_w = 3.3 * static_cast<double>(label.size()) + 2.0;
            for (const Segment* s : segments) {
                const double x = (f.dev_x(s->a) + f.dev_x(s->b)) / 2.0, y = (f.dev_y(s->a) + f.dev_y(s->b)) / 2.0;
                const Box box{x - half_w, y - 5.0, x + half_w, y + 6.0};
                if (std::any_of(taken.begin(), taken.end(), [&](const Box& t) { return t.overlaps(box); })) continue;
                taken.push_back(box);
                text(cr, x, y + 4.0, label, 11.0, true, 0.5, true);
                break;
            }
        }
    }

    // Electrodes: filled with a value, hollow without.
    std::vector<Electrode> marks;
    for (int j = 0; j < LEADS; ++j)
        if (layout.panel[j] == panel)
            marks.push_back({f.dev_x(layout.position[j]), f.dev_y(layout.position[j]), map.value[j].has_value(), j});
    if (!stamps || st.lead_numbers || !stamps->draw(cr, panel, marks, st))
        for (const Electrode& e : marks) draw_electrode(cr, e, st);
    if (st.panel_font > 0.0) text(cr, left + side / 2.0, top - 6.0, layout.panels[panel], st.panel_font, true, 0.5);
}

// A colour bar's strips are the same pixels wherever Cairo draws them at
// the same place (the same numbers) over the same ground: the maps of a
// recording, and of one recording after another in a batch, mostly put
// their bars at one of two places on white. Those pixels are kept from the
// first drawing on this thread and copied into later pictures, and only
// where the bar's box (a pixel around it) is of one colour, the one it was
// drawn over.
class BarStrips {
public:
    // Draws the strips by `draw` (Cairo) or by copying, and returns true;
    // false, having drawn nothing, where neither is known to be exact.
    template <class Draw>
    bool copy(cairo_t* cr, double left, double top, double width, double height, const Draw& draw) {
        if (!(height > 0.0 && height < 4096.0 && width < 4096.0)) return false;
        const double x0 = std::floor(left) - 1.0, y0 = std::floor(top) - 1.0;
        const double x1 = std::ceil(left + width) + 1.0, y1 = std::ceil(top + height) + 2.0;  // strips overlap by 0.5
        if (!drawn_as_pixels(cr, x0, y0, x1 - x0, y1 - y0)) return false;
        cairo_surface_t* s = cairo_get_target(cr);
        cairo_surface_flush(s);
        const Box box{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        const auto row = [&](int v) {
            return reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(box.y + v) * stride) + box.x;
        };
        const uint32_t ground = row(0)[0];
        for (int v = 0; v < box.h; ++v)
            for (int u = 0; u < box.w; ++u)
                if (row(v)[u] != ground) return false;
        for (const Kept& k : kept_)
            if (k.left == left && k.top == top && k.width == width && k.height == height && k.ground == ground) {
                for (int v = 0; v < box.h; ++v)
                    std::memcpy(row(v), k.pixels.data() + static_cast<size_t>(v) * static_cast<size_t>(box.w),
                                static_cast<size_t>(box.w) * 4);
                cairo_surface_mark_dirty_rectangle(s, box.x, box.y, box.w, box.h);
                cairo_new_path(cr);  // as the fills leave it
                return true;
            }
        draw();
        cairo_surface_flush(s);
        Kept k{left, top, width, height, ground, {}};
        k.pixels.resize(static_cast<size_t>(box.w) * static_cast<size_t>(box.h));
        for (int v = 0; v < box.h; ++v)
            std::memcpy(k.pixels.data() + static_cast<size_t>(v) * static_cast<size_t>(box.w), row(v),
                        static_cast<size_t>(box.w) * 4);
        if (kept_.size() >= MAX_KEPT) kept_.erase(kept_.begin());
        kept_.push_back(std::move(k));
        return true;
    }

private:
    static constexpr size_t MAX_KEPT = 4;
    struct Box {
        int x, y, w, h;
    };
    struct Kept {
        double left, top, width, height;
        uint32_t ground;
        std::vector<uint32_t> pixels;  // the box after the strips, row by row
    };
    std::vector<Kept> kept_;
};
thread_local BarStrips bar_strips;

// The colour bar at (left, top), `height` tall, ticks at the scale's steps (thinned to at most 12).
void draw_colour_bar(cairo_t* cr, const Scale& scale, double left, double top, double height) {
    constexpr double WIDTH = 18.0;
    const int n = static_cast<int>(std::ceil(height));
    const auto strips = [&] {
        for (int i = 0; i < n; ++i) {
            const Rgb c = viridis(1.0 - (i + 0.5) / n);
            cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
            cairo_rectangle(cr, left, top + height * i / n, WIDTH, height / n + 0.5);
            cairo_fill(cr);
        }
    };
    if (!bar_strips.copy(cr, left, top, WIDTH, height, strips)) strips();
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, left, top, WIDTH, height);
    cairo_stroke(cr);
    const double span = scale.hi - scale.lo;
    constexpr int TICKS = 12;
    const double tick = fitting_step(span, scale.step, TICKS);
    // Counted as well: far from zero, adding the tick may not move it.
    int drawn = 0;
    for (double v = std::ceil(scale.lo / tick - 1e-9) * tick; tick > 0.0 && v <= scale.hi + 1e-9 && drawn <= TICKS + 1;
         v += tick, ++drawn) {
        const double y = top + height * (1.0 - (v - scale.lo) / span);
        cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
        cairo_move_to(cr, left + WIDTH, y);
        cairo_line_to(cr, left + WIDTH + 5.0, y);
        cairo_stroke(cr);
        text(cr, left + WIDTH + 8.0, y + 4.0, number(v), 11.0);
    }
    cairo_save(cr);
    cairo_translate(cr, left + WIDTH + 52.0, top + height / 2.0);
    cairo_rotate(cr, -M_PI / 2.0);
    text(cr, 0.0, 0.0, scale.label, 12.0, true, 0.5);
    cairo_restore(cr);
}

// A picture's file, written whole: Cairo writes into a temporary file
// beside it, renamed over the name only once everything went well, so a
// full disk leaves no truncated picture and a link at the name is refused.
struct Output {
    explicit Output(const std::filesystem::path& path)
        : file(path, path.string(), {.utf8_name = true, .refuse_link = true}) {}
    platform::ReplacingFile file;
    std::optional<IoError> error;  // the first failure of a write, which Cairo only sees as a status
    std::optional<std::string> held;  // an SVG's bytes, kept until its texts are added
};

cairo_status_t write_output(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<Output*>(closure);
    try {
        if (out->held) out->held->append(reinterpret_cast<const char*>(data), length);
        else out->file.write(data, length);
        return CAIRO_STATUS_SUCCESS;
    } catch (const IoError& e) {
        if (!out->error) out->error = e;
        return CAIRO_STATUS_WRITE_ERROR;
    }
}

struct Page {
    std::unique_ptr<Output> out;  // before the surface: a vector surface writes to it until destroyed
    Surface surface;
    Context cr;
    std::filesystem::path path;
    Format format;
};

// The write's own failure rather than Cairo's "error while writing to output stream".
void check_output(const Page& p, cairo_status_t status) {
    if (p.out && p.out->error) throw *p.out->error;
    check(status, p.path);
}

// A page in memory (PNG, written at close) or on its output (SVG, PDF); `to_file` false: never written.
Page open_page(const std::filesystem::path& path, Format format, double width, double height, bool to_file = true) {
    Page p;
    p.path = path;
    p.format = format;
    if (to_file && format != Format::Png) p.out = std::make_unique<Output>(path);
    switch (format) {
        case Format::Png:
            p.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(std::ceil(width)),
                                                       static_cast<int>(std::ceil(height))));
            break;
        case Format::Svg:
            // Held in memory: its texts go in before it is written whole.
            p.surface.reset(cairo_svg_surface_create_for_stream(write_output, p.out.get(), width, height));
            if (p.out) p.out->held.emplace();
            cairo_surface_set_user_data(p.surface.get(), &SVG_TEXTS, new std::string,
                                        [](void* texts) { delete static_cast<std::string*>(texts); });
            break;
        case Format::Pdf:
            p.surface.reset(cairo_pdf_surface_create_for_stream(write_output, p.out.get(), width, height));
            break;
    }
    check_output(p, cairo_surface_status(p.surface.get()));
    p.cr.reset(cairo_create(p.surface.get()));
    cairo_set_source_rgb(p.cr.get(), 1, 1, 1);
    cairo_paint(p.cr.get());
    return p;
}

// PNG encoding, chosen by measurement on a recording's maps (callgrind,
// `atmap map` on the table of one synthetic recording): Cairo's own writer
// (each row's filter chosen among all five, zlib at level 6) spent 1.0 G
// instructions on them; libpng with no filter and zlib at level 3 0.18 G
// (on these flat fields of colour the filters only help photographs). Now
// the rows, unfiltered, go whole through libdeflate at level 1: 95 M, and
// 2 % fewer bytes on those three maps (9 % more on per-beat maps); its
// levels 2 and 4 cost as much as zlib's 3. The chunks around are few
// enough to write here.
constexpr int PNG_LEVEL = 1;  // libdeflate's

void put_u32(std::string& out, uint32_t v) {
    const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
    out.append(b, 4);
}

void put_chunk(std::string& out, const char (&type)[5], const void* data, size_t size) {
    put_u32(out, static_cast<uint32_t>(size));
    const size_t start = out.size();
    out.append(type, 4);
    out.append(static_cast<const char*>(data), size);
    put_u32(out, libdeflate_crc32(0, out.data() + start, 4 + size));
}

struct Compressor {
    libdeflate_compressor* c = libdeflate_alloc_compressor(PNG_LEVEL);
    ~Compressor() { libdeflate_free_compressor(c); }
};

// The surface (RGB24) as a PNG file: 8-bit RGB, no filter, a white
// background chunk as Cairo's writer marks it. Throws bad_alloc.
std::string encode_png(cairo_surface_t* s) {
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const size_t row_bytes = 1 + 3 * static_cast<size_t>(width);  // the filter byte (0: none), then the pixels
    // Both buffers are written whole before they are read: left uninitialised
    // (zeroing them cost a tenth of what compressing them does). Eight bytes
    // more for the last pixels' wider stores below.
    const size_t raw_size = row_bytes * static_cast<size_t>(height);
    const std::unique_ptr<unsigned char[]> raw(new unsigned char[raw_size + 8]);
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = data + static_cast<ptrdiff_t>(y) * stride;
        unsigned char* row = raw.get() + static_cast<size_t>(y) * row_bytes;
        row[0] = 0;
        int x = 0;
#if defined(ATMAP_MAPS_SSE2)
        // Four pixels at a time: in each 0x00RRGGBB the 16-bit halves
        // change places and green is taken back, giving the bytes R G B 0;
        // each pair of them closes up into 6 bytes, stored as 8 of which
        // the next store overwrites the last two.
        const __m128i green = _mm_set1_epi32(0x0000FF00), red_blue = _mm_set1_epi32(0x00FF00FF);
        const __m128i low = _mm_set_epi32(0, -1, 0, -1);
        for (; x + 4 <= width; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x));
            const __m128i halves = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
            const __m128i rgb = _mm_or_si128(_mm_and_si128(p, green), _mm_and_si128(halves, red_blue));
            const __m128i pairs = _mm_or_si128(_mm_and_si128(rgb, low), _mm_srli_epi64(_mm_andnot_si128(low, rgb), 8));
            unsigned char* out = row + 1 + 3 * x;
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pairs);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi64(pairs, pairs));
        }
#endif
        for (; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, in + 4 * x, 4);
            if constexpr (std::endian::native == std::endian::little) {
                // 0x00RRGGBB as the bytes R G B and one the next pixel (or
                // the next row's filter byte) overwrites.
                const uint32_t rgb = __builtin_bswap32(pixel) >> 8;
                std::memcpy(row + 1 + 3 * x, &rgb, 4);
            } else {
                row[1 + 3 * x] = static_cast<unsigned char>(pixel >> 16);
                row[1 + 3 * x + 1] = static_cast<unsigned char>(pixel >> 8);
                row[1 + 3 * x + 2] = static_cast<unsigned char>(pixel);
            }
        }
    }
    thread_local const Compressor compressor;  // its tables cost more to set up than a small map to compress
    if (!compressor.c) throw std::bad_alloc();
    const size_t bound = libdeflate_zlib_compress_bound(compressor.c, raw_size);
    const std::unique_ptr<unsigned char[]> packed(new unsigned char[bound]);
    const size_t packed_size = libdeflate_zlib_compress(compressor.c, raw.get(), raw_size, packed.get(), bound);
    if (packed_size == 0) throw std::bad_alloc();  // within the bound it cannot fail otherwise

    std::string out("\x89PNG\r\n\x1a\n", 8);
    out.reserve(packed_size + 128);
    unsigned char header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = static_cast<unsigned char>(static_cast<uint32_t>(width) >> (24 - 8 * i));
        header[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(height) >> (24 - 8 * i));
    }
    header[8] = 8;  // bits per sample
    header[9] = 2;  // RGB
    put_chunk(out, "IHDR", header, sizeof header);
    const unsigned char white[6] = {0, 255, 0, 255, 0, 255};
    put_chunk(out, "bKGD", white, sizeof white);
    put_chunk(out, "IDAT", packed.get(), packed_size);
    put_chunk(out, "IEND", "", 0);
    return out;
}

void write_png(Page& p) {
    cairo_surface_flush(p.surface.get());
    const std::string png = encode_png(p.surface.get());
    p.out = std::make_unique<Output>(p.path);
    p.out->file.write(png.data(), png.size());
}

void close_page(Page& p) {
    check(cairo_status(p.cr.get()), p.path);
    p.cr.reset();
    if (p.format == Format::Png) write_png(p);
    cairo_surface_finish(p.surface.get());
    check_output(p, cairo_surface_status(p.surface.get()));
    if (!p.out) return;
    if (const auto* texts = static_cast<const std::string*>(cairo_surface_get_user_data(p.surface.get(), &SVG_TEXTS))) {
        std::string& svg = *p.out->held;
        const size_t end = svg.rfind("</svg>");
        if (end == std::string::npos) throw IoError(p.path.string(), "cairo wrote no closing </svg>");
        svg.insert(end, "<g>\n" + *texts + "</g>\n");
        p.out->file.write(svg.data(), svg.size());
    }
    p.out->file.commit();
}

double raster_scale(Format format) { return format == Format::Png ? 1.0 : PRINT_RASTER; }

// Panels of one map side by side from (left, top).
void draw_panels(cairo_t* cr, const Layout& layout, const MapData& map, const Scale& scale, double left, double top,
                 const Style& st, Format format, Interpolation interpolation, ElectrodeStamps* stamps = nullptr) {
    for (size_t p = 0; p < layout.panels.size(); ++p)
        draw_panel(cr, layout, static_cast<int>(p), map, scale, left + static_cast<double>(p) * (st.panel + MARGIN),
                   top, st, raster_scale(format), interpolation, stamps);
}

double panels_width(const Layout& layout, const Style& st) {
    const auto n = static_cast<double>(layout.panels.size());
    return n * st.panel + (n - 1.0) * MARGIN;
}

}  // namespace

namespace {

// One map on a page of its own size.
Page draw_map(const std::filesystem::path& path, Format format, const Layout& layout, const MapData& map,
              const Scale& scale, bool to_file = true, Interpolation interpolation = Interpolation::Linear) {
    constexpr double HEADER = 78.0;
    const double width = MARGIN + panels_width(layout, FULL) + MARGIN + BAR_AREA;
    const double height = HEADER + FULL.panel + MARGIN;
    Page page = open_page(path, format, width, height, to_file);
    cairo_t* cr = page.cr.get();
    text(cr, MARGIN, 28.0, map.title, 17.0, true);
    text(cr, MARGIN, 48.0,
         scale.lines + " every " + number(scale.step) + " ms; hollow red rings: no time, or flagged (left out)", 11.5);
    draw_panels(cr, layout, map, scale, MARGIN, HEADER, FULL, format, interpolation);
    draw_colour_bar(cr, scale, MARGIN + panels_width(layout, FULL) + 2.0 * MARGIN, HEADER + 10.0, FULL.panel - 20.0);
    return page;
}

}  // namespace

void write_map(const std::filesystem::path& path, Format format, const Layout& layout, const MapData& map,
               const Scale& scale, Interpolation interpolation) {
    Page page = draw_map(path, format, layout, map, scale, true, interpolation);
    close_page(page);
}

Raster render_map(const Layout& layout, const MapData& map, const Scale& scale) {
    // Read before the surface is finished, which would release its pixels.
    Page page = draw_map("map", Format::Png, layout, map, scale, false);
    check(cairo_status(page.cr.get()), page.path);
    page.cr.reset();
    cairo_surface_t* s = page.surface.get();
    cairo_surface_flush(s);
    Raster r;
    r.width = cairo_image_surface_get_width(s);
    r.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    r.pixels.resize(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    for (int k = 0; k < r.height; ++k) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(k) * stride);
        for (int i = 0; i < r.width; ++i)
            r.pixels[static_cast<size_t>(k) * static_cast<size_t>(r.width) + static_cast<size_t>(i)] = row[i] | 0xFF000000u;
    }
    return r;
}

void write_contact_sheet(const std::filesystem::path& path, Format format, const Layout& layout,
                         const std::vector<MapData>& maps, const Scale& scale, const std::string& title,
                         Interpolation interpolation) {
    constexpr double HEADER = 64.0;
    constexpr double CAPTION = 18.0;
    const double tile_w = panels_width(layout, TILE);
    const double tile_h = CAPTION + TILE.panel;
    const auto n = std::max<size_t>(maps.size(), 1);
    const auto columns = std::clamp<size_t>(
        static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(n) * 1.6 * TILE.panel / tile_w))), 1, n);
    const size_t rows = (n + columns - 1) / columns;
    const double width = MARGIN + static_cast<double>(columns) * (tile_w + MARGIN) + BAR_AREA;
    const double height = HEADER + static_cast<double>(rows) * (tile_h + MARGIN / 2.0) + MARGIN;
    Page page = open_page(path, format, width, height);
    cairo_t* cr = page.cr.get();
    text(cr, MARGIN, 28.0, title, 17.0, true);
    text(cr, MARGIN, 48.0,
         "one tile per beat, all on one colour scale; " + scale.lines + " every " + number(scale.step) + " ms", 11.5);
    // Only a PNG's page is an image surface whose pixels the stamps write.
    ElectrodeStamps stamps;
    for (size_t i = 0; i < maps.size(); ++i) {
        const double left = MARGIN + static_cast<double>(i % columns) * (tile_w + MARGIN);
        const double top = HEADER + static_cast<double>(i / columns) * (tile_h + MARGIN / 2.0);
        text(cr, left, top + 12.0, maps[i].caption, 10.5);
        draw_panels(cr, layout, maps[i], scale, left, top + CAPTION, TILE, format, interpolation,
                    format == Format::Png ? &stamps : nullptr);
    }
    draw_colour_bar(cr, scale, width - BAR_AREA + 10.0, HEADER + 20.0, std::min(360.0, height - HEADER - 40.0));
    close_page(page);
}

}  // namespace atmap::maps
