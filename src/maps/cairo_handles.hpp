// Cairo's surfaces and contexts owned as unique pointers, and its paths copied out.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace atmap::maps {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// The current path as Cairo holds it (its fixed-point units, back in
// doubles); empty when it cannot be copied.
inline std::vector<cairo_path_data_t> copied_path(cairo_t* cr) {
    cairo_path_t* path = cairo_copy_path(cr);
    std::vector<cairo_path_data_t> data;
    if (path->status == CAIRO_STATUS_SUCCESS) data.assign(path->data, path->data + std::max(path->num_data, 0));
    cairo_path_destroy(path);
    return data;
}

}  // namespace atmap::maps
