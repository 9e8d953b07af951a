// The window system: unit windows and the main window as raster surfaces,
// the rule that decides which window receives graphics output, the drawing
// operations, window text, mouse waits and image saves. Every change to a
// surface happens under the system's mutex; observers are told afterwards,
// with the mutex released, so they may take snapshots.
#include "platform/window.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/constants.hpp"
#include "common/sjis.hpp"
#include "platform/fonts.hpp"
#include "platform/image.hpp"

namespace atmap::platform {

namespace {

// The main window is the frame's text window: dark text on a warm light ground.
constexpr Rgb MAIN_BACKGROUND = 0x00EAF4F8;  // r 248, g 244, b 234
constexpr Rgb MAIN_TEXT = 0x00402820;        // r 32, g 40, b 64

// Packs red into the low byte, giving the 0x00BBGGRR layout of Rgb; rgb(255, 0, 0) is 0x000000FF.
constexpr Rgb rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

// Index 0 is black and index 15 white, the two colours open_unit gives every new unit window.
constexpr Rgb PALETTE[16] = {
    rgb(0, 0, 0),       rgb(0, 0, 128),     rgb(0, 128, 0),     rgb(0, 128, 128),
    rgb(128, 0, 0),     rgb(128, 0, 128),   rgb(128, 128, 0),   rgb(192, 192, 192),
    rgb(128, 128, 128), rgb(0, 0, 255),     rgb(0, 255, 0),     rgb(0, 255, 255),
    rgb(255, 0, 0),     rgb(255, 0, 255),   rgb(255, 255, 0),   rgb(255, 255, 255),
};

// Pixels off the surface are dropped one by one, so LINETO may draw lines that run partly or
// wholly outside the window.
void plot(Surface& s, int x, int y, uint32_t px) {
    if (x >= 0 && x < s.width && y >= 0 && y < s.height)
        s.pixels[static_cast<size_t>(y) * s.width + x] = px;
}

// Both edges are clamped; a rectangle wholly outside leaves the loop ranges empty and writes
// nothing.
void fill_rect(Surface& s, int x0, int y0, int w, int h, uint32_t px) {
    int x1 = std::min(s.width, x0 + w), y1 = std::min(s.height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y)
        for (int x = std::max(0, x0); x < x1; ++x) s.pixels[static_cast<size_t>(y) * s.width + x] = px;
}

// Fills n pixels with one value, sixteen bytes a store (GCC's -O2 leaves a
// loop of unknown length unvectorised: one store a pixel).
void fill_pixels(uint32_t* p, size_t n, uint32_t px) {
    using Quad = uint32_t __attribute__((vector_size(16)));
    // Sixteen pixels a pass as four 16-byte copies; memcpy puts no alignment demand on p. For n =
    // 37, two passes cover 32 pixels and the tail loop writes the last 5.
    const Quad q = {px, px, px, px};
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        std::memcpy(p + i, &q, sizeof q);
        std::memcpy(p + i + 4, &q, sizeof q);
        std::memcpy(p + i + 8, &q, sizeof q);
        std::memcpy(p + i + 12, &q, sizeof q);
    }
    for (; i < n; ++i) p[i] = px;
}

// Surface pixel buffers of windows that ended, kept by each thread for its
// next windows: a batch worker charts recording after recording, and a fresh
// 3 MB surface is 768 pages to fault in each time.
constexpr size_t KEPT_SURFACES = 4;
// Being thread_local, the pool needs no lock; a buffer goes back to the pool of whichever thread
// destroys the window.
thread_local std::vector<std::vector<uint32_t>> kept_surfaces;

// Takes the smallest kept buffer whose capacity fits, so a 640 x 480 request leaves a 1024 x 768
// buffer for a later unit window. When none fits, a new vector is grown. resize and the fill
// together write every element, so nothing of an earlier window's picture survives.
std::vector<uint32_t> surface_pixels(size_t count, uint32_t px) {
    std::vector<uint32_t> pixels;
    auto best = kept_surfaces.end();  // the smallest that holds the surface
    for (auto it = kept_surfaces.begin(); it != kept_surfaces.end(); ++it)
        if (it->capacity() >= count && (best == kept_surfaces.end() || it->capacity() < best->capacity())) best = it;
    if (best != kept_surfaces.end()) {
        pixels = std::move(*best);
        kept_surfaces.erase(best);
    }
    pixels.resize(count);
    fill_pixels(pixels.data(), count, px);
    return pixels;
}

// At most KEPT_SURFACES buffers are kept; further ones, and empty ones, are freed here.
void keep_surface_pixels(std::vector<uint32_t>&& pixels) {
    if (kept_surfaces.size() < KEPT_SURFACES && !pixels.empty()) kept_surfaces.push_back(std::move(pixels));
}

}  // namespace

// An index outside 0 to 15 gives black.
Rgb palette_colour(int index) {
    if (index < 0 || index > 15) return PALETTE[0];
    return PALETTE[index];
}

// ---- Window ----

Window::Window(WindowSystem& system, int unit, int width, int height, Rgb background_colour, Rgb text)
    : background(background_colour), text_colour(text), colour(text), system_(system), unit_(unit) {
    surface.width = width;
    surface.height = height;
    surface.pixels = surface_pixels(static_cast<size_t>(width) * height, pixel_of(background_colour));
}

// The pixels of every window, main included, go back to the pool of the destroying thread.
Window::~Window() { keep_surface_pixels(std::move(surface.pixels)); }

std::string Window::caption() const {
    if (is_main()) return "atmap";
    return "Unit " + std::to_string(unit_);
}

void Window::put_record(std::string_view sjis_line) {
    {
        // Focus, target and the echoed text change together under the lock; the observers are
        // called only after it is released, record_written before window_changed.
        std::lock_guard lock(system_.mutex());
        system_.draw_text_line(*this, sjis_line);
        // Unit windows are opened with focus on: a write gives them the focus too.
        if (!is_main()) system_.give_focus(*this);
        system_.make_target(*this);
    }
    for (WindowObserver* o : system_.observers()) o->record_written(*this, sjis_line);
    for (WindowObserver* o : system_.observers()) o->window_changed(*this);
}

int Window::line_limit() const { return WINDOW_LINE_LIMIT; }

// The lock is not held while typed_line blocks, so another thread can take snapshots during the
// wait. The typed text is echoed afterwards, under the lock again.
std::string Window::next_line(Awaits awaits) {
    {
        std::lock_guard lock(system_.mutex());
        system_.give_focus(*this);
        system_.make_target(*this);
    }
    for (WindowObserver* o : system_.observers()) o->window_changed(*this);
    std::string line = system_.op().typed_line(*this, awaits);
    {
        std::lock_guard lock(system_.mutex());
        system_.draw_text_line(*this, line);
    }
    for (WindowObserver* o : system_.observers()) o->window_changed(*this);
    return line;
}

// A full copy made under the lock, so it is never caught halfway through a drawing operation.
Surface Window::snapshot() const {
    std::lock_guard lock(system_.mutex());
    return surface;
}

Cursor Window::cursor() const {
    std::lock_guard lock(system_.mutex());
    return mouse_cursor;
}

// ---- WindowSystem ----

WindowSystem::WindowSystem(Operator& op)
    : op_(op),
      main_(std::make_unique<Window>(*this, MAIN_UNIT, MAIN_SURFACE_WIDTH, MAIN_SURFACE_HEIGHT,
                                     MAIN_BACKGROUND, MAIN_TEXT)),
      fonts_(std::make_unique<Fonts>([this](const std::string& what) {
          // observers_ is read when a warning comes, so an observer added after construction still
          // hears it.
          for (WindowObserver* o : observers_) o->warning(what);
      })) {
    // The main window holds the focus at first; target_ stays null until a unit window is opened
    // or written to.
    focus_ = main_.get();
}

WindowSystem::~WindowSystem() = default;

void WindowSystem::add_observer(WindowObserver* o) { observers_.push_back(o); }

Window& WindowSystem::main_window() { return *main_; }

// A unit that is already open keeps its window but still becomes the target and gets the focus.
// Observers hear window_opened only the first time, and window_changed every time.
Window& WindowSystem::open_unit(int unit) {
    Window* w = nullptr;
    bool opened = false;
    {
        std::lock_guard lock(mutex_);
        auto it = units_.find(unit);
        if (it == units_.end()) {
            auto win = std::make_unique<Window>(*this, unit, UNIT_SURFACE_WIDTH, UNIT_SURFACE_HEIGHT,
                                                palette_colour(0), palette_colour(15));
            w = win.get();
            units_.emplace(unit, std::move(win));
            order_.push_back(unit);
            opened = true;
        } else {
            w = it->second.get();
        }
        target_ = w;
        focus_ = w;
    }
    if (opened)
        for (WindowObserver* o : observers_) o->window_opened(*w);
    notify_changed(w);
    return *w;
}

// units_ and order_ always hold the same unit numbers, so the find in order_ always succeeds. The
// window moves to closed_ rather than being freed.
void WindowSystem::close_unit(int unit) {
    {
        std::lock_guard lock(mutex_);
        auto it = units_.find(unit);
        if (it == units_.end()) return;
        Window* w = it->second.get();
        if (target_ == w) target_ = nullptr;
        if (focus_ == w) focus_ = main_.get();
        closed_.push_back(std::move(it->second));
        units_.erase(it);
        order_.erase(std::find(order_.begin(), order_.end(), unit));
    }
    for (WindowObserver* o : observers_) o->window_closed(unit);
}

// Observers hear window_retired while the window is still registered. freed is destroyed at the
// end of the function, after the lock is released, so the window's destructor runs without the
// mutex.
void WindowSystem::retire_unit(int unit) {
    Window* w = unit_window(unit);
    if (!w) return;
    for (WindowObserver* o : observers_) o->window_retired(*w);
    std::unique_ptr<Window> freed;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = units_.find(unit);
        if (target_ == w) target_ = nullptr;
        if (focus_ == w) focus_ = main_.get();
        freed = std::move(it->second);
        units_.erase(it);
        order_.erase(std::find(order_.begin(), order_.end(), unit));
    }
}

Window* WindowSystem::unit_window(int unit) {
    std::lock_guard lock(mutex_);
    auto it = units_.find(unit);
    return it == units_.end() ? nullptr : it->second.get();
}

Window* WindowSystem::target() {
    std::lock_guard lock(mutex_);
    return target_;
}

Window* WindowSystem::focus() {
    std::lock_guard lock(mutex_);
    return focus_;
}

std::vector<int> WindowSystem::units() const {
    std::lock_guard lock(mutex_);
    return order_;
}

// The main window never becomes the target, so graphics operations never draw on it through
// target_.
void WindowSystem::make_target(Window& w) {
    if (!w.is_main()) target_ = &w;
}

void WindowSystem::give_focus(Window& w) { focus_ = &w; }

void WindowSystem::notify_changed(Window* w) {
    if (!w) return;
    for (WindowObserver* o : observers_) o->window_changed(*w);
}

// Each byte takes one cell and a Shift-JIS lead byte with its trail byte take two; a lead byte at
// the very end is drawn alone in one cell. A character that would overrun the row moves to column
// 0 of the next row, so on the 80-column main window a two-byte character at column 79 wraps.
// Scrolling waits until a row is needed: after the last row is written, text_row equals rows until
// the next character.
void WindowSystem::draw_text_line(Window& w, std::string_view sjis_line) {
    const int columns = w.text_columns(), rows = w.text_rows();
    const uint32_t ground = pixel_of(w.background);
    auto scroll_if_full = [&] {
        if (w.text_row < rows) return;
        // Everything moves up by one text row: text and graphics share the surface.
        Surface& s = w.surface;
        // One text row is CELL_HEIGHT whole pixel rows: everything moves up by that many pixels,
        // and the freed band at the bottom is filled with the background.
        size_t shift = static_cast<size_t>(CELL_HEIGHT) * s.width;
        std::copy(s.pixels.begin() + static_cast<std::ptrdiff_t>(shift), s.pixels.end(), s.pixels.begin());
        fill_pixels(s.pixels.data() + (s.pixels.size() - shift), shift, ground);
        w.text_row = rows - 1;
    };
    scroll_if_full();
    size_t i = 0;
    while (i < sjis_line.size()) {
        size_t n = is_sjis_lead(static_cast<unsigned char>(sjis_line[i])) && i + 1 < sjis_line.size() ? 2 : 1;
        int cells = static_cast<int>(n);
        if (w.text_column + cells > columns) {
            w.text_column = 0;
            ++w.text_row;
            scroll_if_full();
        }
        int x = w.text_column * CELL_WIDTH, y = w.text_row * CELL_HEIGHT;
        // The cells are cleared first, so earlier text or graphics never shows through the new
        // glyph.
        fill_rect(w.surface, x, y, cells * CELL_WIDTH, CELL_HEIGHT, ground);
        fonts_->draw_cell_character(w.surface, x, y, cells, sjis_line.substr(i, n), w.text_colour);
        w.text_column += cells;
        i += n;
    }
    w.text_column = 0;
    ++w.text_row;
}

void WindowSystem::set_ascii_backslash(bool on) { fonts_->set_ascii_backslash(on); }

// ---- graphics on the target window ----

void WindowSystem::MOVETO(int16_t x, int16_t y) {
    std::lock_guard lock(mutex_);
    if (!target_) return;
    target_->pos_x = x;
    target_->pos_y = y;
}

void WindowSystem::LINETO(int16_t x, int16_t y) {
    Window* w;
    {
        std::lock_guard lock(mutex_);
        w = target_;
        if (!w) return;
        // Bresenham over the whole line; plot() clips each pixel to the surface.
        const uint32_t px = pixel_of(w->colour);
        int x0 = w->pos_x, y0 = w->pos_y;
        const int x1 = x, y1 = y;
        const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
        const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            plot(w->surface, x0, y0, px);
            if (x0 == x1 && y0 == y1) break;
            int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x0 += sx; }
            if (e2 <= dx) { err += dx; y0 += sy; }
        }
        // The position moves to the end point, so successive LINETO calls draw a connected
        // polyline.
        w->pos_x = x1;
        w->pos_y = y1;
    }
    notify_changed(w);
}

void WindowSystem::SETCOLORRGB(Rgb c) {
    std::lock_guard lock(mutex_);
    // The high byte is masked off, leaving only the 0x00BBGGRR bits.
    if (target_) target_->colour = c & 0xFFFFFFu;
}

void WindowSystem::SETCOLOR(int palette_index) {
    std::lock_guard lock(mutex_);
    if (target_) target_->colour = palette_colour(palette_index);
}

void WindowSystem::SETBKCOLORRGB(Rgb c) {
    std::lock_guard lock(mutex_);
    // Existing pixels keep their colour; the new background applies to later clears, scrolls and
    // text cells.
    if (target_) target_->background = c & 0xFFFFFFu;
}

void WindowSystem::CLEARSCREEN() {
    // target() releases the lock before clear_window takes it again; std::mutex is not recursive.
    if (Window* w = target()) clear_window(*w);
}

void WindowSystem::clear_window(Window& w) {
    {
        std::lock_guard lock(mutex_);
        // The text position returns to the top-left cell as well.
        fill_pixels(w.surface.pixels.data(), w.surface.pixels.size(), pixel_of(w.background));
        w.text_row = 0;
        w.text_column = 0;
    }
    notify_changed(&w);
}

void WindowSystem::INITIALIZEFONTS() {
    std::lock_guard lock(mutex_);
    fonts_->initialize();
}

int WindowSystem::SETFONT(std::string_view options) {
    std::lock_guard lock(mutex_);
    if (!target_) return -1;
    auto request = parse_font_options(options);
    int id = request ? fonts_->select(*request) : -1;
    // A failed selection clears the window's font, so OUTGTEXT then draws nothing until a later
    // SETFONT succeeds.
    target_->font = id >= 0 ? std::string(options) : std::string();
    target_->font_id = id;
    return id;
}

void WindowSystem::OUTGTEXT(std::string_view sjis_text) {
    Window* w;
    {
        std::lock_guard lock(mutex_);
        w = target_;
        if (!w || w->font_id < 0) return;
        // draw_text returns the advance, which moves the graphics position past the text.
        w->pos_x += fonts_->draw_text(w->surface, w->font_id, w->pos_x, w->pos_y, sjis_text, w->colour);
    }
    notify_changed(w);
}

void WindowSystem::SETMOUSECURSOR(Cursor c) {
    Window* w;
    {
        std::lock_guard lock(mutex_);
        w = target_;
        if (!w) return;
        w->mouse_cursor = c;
    }
    notify_changed(w);
}

MouseEvent WindowSystem::WAITONMOUSEEVENT(int mask) {
    Window* w = target();
    // With neither button in the mask, a zeroed event comes back at once instead of a wait that
    // could never end.
    if (!w || (mask & (MOUSE_LBUTTONDOWN | MOUSE_RBUTTONDOWN)) == 0) return {};
    for (WindowObserver* o : observers_) o->waiting_for_press(*w);
    for (;;) {
        // Presses of a button outside the mask are dropped and the wait goes on. No lock is held
        // while blocked, and keystate repeats the event value.
        MousePress p = op_.mouse_press(*w);
        int event = p.button == MouseButton::Left ? MOUSE_LBUTTONDOWN : MOUSE_RBUTTONDOWN;
        if (mask & event) return MouseEvent{event, event, p.x, p.y};
    }
}

// The lock is held through the file write, so the surface cannot change while it is being saved.
int WindowSystem::SAVEIMAGE(const std::string& host_path, int x1, int y1, int x2, int y2) {
    std::lock_guard lock(mutex_);
    if (!target_) return -1;
    return write_bmp(host_path, target_->surface, x1, y1, x2, y2) ? 0 : -1;
}

void WindowSystem::save_unit_image(int unit, const std::string& host_path, const std::string& display_name, int x1,
                                   int y1, int x2, int y2) {
    std::lock_guard lock(mutex_);
    auto it = units_.find(unit);
    // The unit must be open; the assert checks this only in builds where assert is active.
    assert(it != units_.end());
    save_bmp(host_path, display_name, it->second->surface, x1, y1, x2, y2);
}

void WindowSystem::report_output_failure(std::string_view what) {
    for (WindowObserver* o : observers_) o->output_failed(what);
}

}  // namespace atmap::platform
