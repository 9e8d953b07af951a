#include "maps/label_stamps.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "maps/cairo_handles.hpp"

namespace atmap::maps {

namespace {

constexpr double HALO_WIDTH = 2.5;
constexpr double HALO_ALPHA = 0.85;
constexpr double INK = 0.1;  // the text's grey

// A solid colour as Cairo hands it to pixman: premultiplied, 8 bits a
// channel (painted onto a clear surface, which Cairo copies it into).
uint32_t premultiplied(double r, double g, double b, double a) {
    Surface one(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    Context c(cairo_create(one.get()));
    cairo_set_source_rgba(c.get(), r, g, b, a);
    cairo_paint(c.get());
    cairo_surface_flush(one.get());
    uint32_t pixel;
    std::memcpy(&pixel, cairo_image_surface_get_data(one.get()), 4);
    return pixel;
}

// pixman's OVER of a solid premultiplied colour through an 8-bit mask value
// m, each of the four channels rounded as there: src·m, then that plus
// dst·(255 - its alpha), saturated. With m = 255 and no mask alike, and for
// an opaque colour the same as Cairo's own span fill (its lerp8x4).
uint32_t mul8x2_8(uint32_t x, uint32_t a) {
    const uint32_t t = (x & 0x00ff00ffu) * a + 0x00800080u;
    return ((t + ((t >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
}
uint32_t add8x2_8x2(uint32_t x, uint32_t y) {
    uint32_t t = x + y;
    t |= 0x01000100u - ((t >> 8) & 0x00ff00ffu);
    return t & 0x00ff00ffu;
}
uint32_t over(uint32_t src, uint32_t m, uint32_t dst) {
    const uint32_t in_rb = mul8x2_8(src, m), in_ag = mul8x2_8(src >> 8, m);
    const uint32_t na = 255u - (in_ag >> 16);
    return add8x2_8x2(in_rb, mul8x2_8(dst, na)) | (add8x2_8x2(in_ag, mul8x2_8(dst >> 8, na)) << 8);
}

// Every element and point of the two paths the same.
bool same_path(const std::vector<cairo_path_data_t>& a, const std::vector<cairo_path_data_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size();) {
        if (a[i].header.type != b[i].header.type || a[i].header.length != b[i].header.length ||
            a[i].header.length < 1)
            return false;
        for (int k = 1; k < a[i].header.length; ++k) {
            const auto& p = a[i + static_cast<size_t>(k)].point;
            const auto& q = b[i + static_cast<size_t>(k)].point;
            if (p.x != q.x || p.y != q.y) return false;
        }
        i += static_cast<size_t>(a[i].header.length);
    }
    return true;
}

// Drawing straight into the pixels is drawing what Cairo would only on an
// image surface seen through no transformation, clip, group or dashes.
bool plain_image(cairo_t* cr) {
    cairo_surface_t* s = cairo_get_target(cr);
    if (cairo_get_group_target(cr) != s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    const cairo_format_t f = cairo_image_surface_get_format(s);
    if (f != CAIRO_FORMAT_RGB24 && f != CAIRO_FORMAT_ARGB32) return false;
    double ox = 0, oy = 0, sx = 0, sy = 0;
    cairo_surface_get_device_offset(s, &ox, &oy);
    cairo_surface_get_device_scale(s, &sx, &sy);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
    return ox == 0.0 && oy == 0.0 && sx == 1.0 && sy == 1.0 && m.xx == 1.0 && m.yx == 0.0 && m.xy == 0.0 &&
           m.yy == 1.0 && m.x0 == 0.0 && m.y0 == 0.0 && cairo_get_operator(cr) == CAIRO_OPERATOR_OVER &&
           cairo_get_dash_count(cr) == 0 && cx0 == 0.0 && cy0 == 0.0 && cx1 == cairo_image_surface_get_width(s) &&
           cy1 == cairo_image_surface_get_height(s) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// Nothing for the halo's stroke to take along: no path, or only a current
// point (which the text's move replaces).
bool no_path(cairo_t* cr) {
    const std::vector<cairo_path_data_t> path = copied_path(cr);
    return path.empty() || (path.size() == 2 && path[0].header.type == CAIRO_PATH_MOVE_TO);
}

void halo_then_text(cairo_t* cr, double x, double y, const std::string& utf8) {
    cairo_set_source_rgba(cr, 1, 1, 1, HALO_ALPHA);
    cairo_set_line_width(cr, HALO_WIDTH);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, INK, INK, INK);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, utf8.c_str());
}

}  // namespace

void halo_text_by_cairo(cairo_t* cr, double x, double y, const std::string& utf8) {
    cairo_move_to(cr, x, y);
    cairo_text_path(cr, utf8.c_str());
    halo_then_text(cr, x, y, utf8);
}

LabelStamps::~LabelStamps() {
    for (auto& [key, stamp] : stamps_) cairo_scaled_font_destroy(std::get<0>(key));
}

bool LabelStamps::draw(cairo_t* cr, double x, double y, const std::string& utf8) {
    cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
    if (!plain_image(cr) || !no_path(cr) || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS) {
        halo_text_by_cairo(cr, x, y, utf8);
        return false;
    }
    const Key key{font,
                  utf8,
                  x,
                  y,
                  static_cast<int>(cairo_get_line_cap(cr)),
                  static_cast<int>(cairo_get_line_join(cr)),
                  cairo_get_miter_limit(cr),
                  cairo_get_tolerance(cr),
                  static_cast<int>(cairo_get_antialias(cr))};
    cairo_surface_t* target = cairo_get_target(cr);
    const int width = cairo_image_surface_get_width(target), height = cairo_image_surface_get_height(target);
    auto inside = [&](const Stamp& s) { return s.x0 >= 0 && s.y0 >= 0 && s.x1 <= width && s.y1 <= height; };

    auto found = stamps_.find(key);
    const Stamp* use = found != stamps_.end() && inside(found->second) ? &found->second : nullptr;
    bool outlined = false;
    if (!use && found == stamps_.end() && stamps_.size() < capacity_) {
        cairo_move_to(cr, x, y);
        cairo_text_path(cr, utf8.c_str());
        outlined = true;
        Stamp s;
        if (capture(cr, copied_path(cr), width, height, s)) {
            use = &stamps_.emplace(key, std::move(s)).first->second;
            cairo_scaled_font_reference(font);
        }
    }
    if (!use) {
        if (!outlined) {
            cairo_move_to(cr, x, y);
            cairo_text_path(cr, utf8.c_str());
        }
        halo_then_text(cr, x, y, utf8);
        return false;
    }
    // Cairo's state afterwards as its own drawing leaves it.
    cairo_new_path(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, HALO_ALPHA);
    cairo_set_line_width(cr, HALO_WIDTH);
    if (!halo_pixel_) halo_pixel_ = premultiplied(1, 1, 1, HALO_ALPHA);
    apply(cr, *use);
    cairo_set_source_rgb(cr, INK, INK, INK);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, utf8.c_str());
    return true;
}

bool LabelStamps::capture(cairo_t* cr, const std::vector<cairo_path_data_t>& path, int width, int height, Stamp& s) {
    if (path.size() < 2) return false;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (size_t i = 0; i < path.size(); i += static_cast<size_t>(std::max(path[i].header.length, 1)))
        for (int k = 1; k < path[i].header.length && i + static_cast<size_t>(k) < path.size(); ++k) {
            const auto& p = path[i + static_cast<size_t>(k)].point;
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    if (!(x1 - x0 < 1024.0 && y1 - y0 < 1024.0)) return false;
    // Beyond the farthest Cairo reckons a stroke may reach when it bounds
    // one (miter joins: sqrt 2 times the limit, in widths), so that the box
    // it works in is the same here as on the map, whose edges it must not meet.
    const double miter = std::max(cairo_get_miter_limit(cr), 1.0);
    const double reach = (M_SQRT2 * miter + 1.0) * HALO_WIDTH + 2.0;
    s.x0 = static_cast<int>(std::floor(x0 - reach));
    s.y0 = static_cast<int>(std::floor(y0 - reach));
    s.x1 = static_cast<int>(std::ceil(x1 + reach));
    s.y1 = static_cast<int>(std::ceil(y1 + reach));
    if (s.x0 < 0 || s.y0 < 0 || s.x1 > width || s.y1 > height) return false;

    // Stroked where the map has it (an alpha canvas as wide and high as the
    // box's far corner, zero wherever Cairo may draw): the same device
    // coordinates, so the very path in Cairo's fixed point.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, s.x1);
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(s.y1);
    if (scratch_.size() < bytes) scratch_.resize(bytes, 0);
    Surface canvas(cairo_image_surface_create_for_data(scratch_.data(), CAIRO_FORMAT_A8, s.x1, s.y1, stride));
    Context c(cairo_create(canvas.get()));
    cairo_set_line_cap(c.get(), cairo_get_line_cap(cr));
    cairo_set_line_join(c.get(), cairo_get_line_join(cr));
    cairo_set_miter_limit(c.get(), cairo_get_miter_limit(cr));
    cairo_set_tolerance(c.get(), cairo_get_tolerance(cr));
    cairo_set_antialias(c.get(), cairo_get_antialias(cr));
    cairo_set_line_width(c.get(), HALO_WIDTH);
    cairo_set_source_rgb(c.get(), 1, 1, 1);
    cairo_path_t given{CAIRO_STATUS_SUCCESS, const_cast<cairo_path_data_t*>(path.data()),
                       static_cast<int>(path.size())};
    cairo_append_path(c.get(), &given);
    if (!same_path(path, copied_path(c.get()))) return false;
    cairo_stroke(c.get());
    cairo_surface_flush(canvas.get());

    // The coverage as runs, the canvas left zero. Where Cairo's pixels can
    // be: the outline's box (curves keep within their control points) and
    // half the width, at a miter's tip the limit times that, and the
    // anti-aliasing's pixel.
    const double ink = miter * HALO_WIDTH / 2.0 + 2.0;
    const int u0 = std::max(0, static_cast<int>(std::floor(x0 - ink)));
    const int u1 = std::min(s.x1, static_cast<int>(std::ceil(x1 + ink)));
    const int v0 = std::max(0, static_cast<int>(std::floor(y0 - ink)));
    const int v1 = std::min(s.y1, static_cast<int>(std::ceil(y1 + ink)));
    for (int v = v0; v < v1; ++v) {
        unsigned char* row = scratch_.data() + static_cast<size_t>(v) * static_cast<size_t>(stride);
        for (int u = u0; u < u1;) {
            uint64_t eight = 1;  // most of the box is empty: eight pixels at a time
            if (u + 8 <= u1) std::memcpy(&eight, row + u, 8);
            if (eight == 0) {
                u += 8;
                continue;
            }
            if (row[u] == 0) {
                ++u;
                continue;
            }
            Run run{u, v, 0, s.alpha.size()};
            for (; u < u1 && row[u] != 0; ++u, ++run.n) {
                s.alpha.push_back(row[u]);
                row[u] = 0;
            }
            s.runs.push_back(run);
        }
    }
    return cairo_status(c.get()) == CAIRO_STATUS_SUCCESS;
}

void LabelStamps::apply(cairo_t* cr, const Stamp& stamp) {
    cairo_surface_t* s = cairo_get_target(cr);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const uint32_t colour = *halo_pixel_;
    for (const Run& run : stamp.runs) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(run.y) * stride) + run.x;
        const unsigned char* a = stamp.alpha.data() + run.at;
        for (int i = 0; i < run.n; ++i) row[i] = over(colour, a[i], row[i]);
    }
    cairo_surface_mark_dirty_rectangle(s, stamp.x0, stamp.y0, stamp.x1 - stamp.x0, stamp.y1 - stamp.y0);
}

}  // namespace atmap::maps
