#include "platform/clear_window.hpp"

#include <algorithm>

namespace atmap::platform {

void clear_window(WindowSystem& ws, Window& w) {
    {
        std::lock_guard lock(ws.mutex());
        std::fill(w.surface.pixels.begin(), w.surface.pixels.end(), pixel_of(w.background));
        w.text_row = 0;
        w.text_column = 0;
    }
    // Observers are told only after the lock is released, so their window_changed may take the
    // window system's lock itself.
    for (WindowObserver* o : ws.observers()) o->window_changed(w);
}

}  // namespace atmap::platform
