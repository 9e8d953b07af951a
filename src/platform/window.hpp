// Our own small window library: windows are in-memory 32-bit raster
// surfaces with background and text colours and a text position in 8 x 16
// character cells. Units map to windows; the window most recently opened,
// written to or read from (never the main window) receives graphics output.
// The operator (typed lines, mouse presses) is an interface the front ends
// implement; observers (console transcript, GUI repaint) watch what happens.
//
// Threads: the program and every window operation run on one thread; the
// desktop front end copies surfaces there (snapshot()) and paints the copies
// on its own thread. The operations that touch a surface still hold the
// system's mutex, so a copy taken from elsewhere would not be torn either.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/answers.hpp"
#include "common/records.hpp"

namespace atmap::platform {

using Rgb = uint32_t;  // colour as 0x00BBGGRR, as the program passes it

inline constexpr int UNIT_SURFACE_WIDTH = 1024;   // pixels of every unit window
inline constexpr int UNIT_SURFACE_HEIGHT = 768;
inline constexpr int MAIN_SURFACE_WIDTH = 640;    // 80 x 30 character cells
inline constexpr int MAIN_SURFACE_HEIGHT = 480;
inline constexpr int CELL_WIDTH = 8;              // pixels of one character cell
inline constexpr int CELL_HEIGHT = 16;
inline constexpr int MAIN_UNIT = -1;              // the unit number of the main window

// The library's default 16-colour palette, as 0x00BBGGRR.
Rgb palette_colour(int index);

// A raster: pixels 0xFFRRGGBB, row-major, top row first (Qt's RGB32 layout).
struct Surface {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// 0x00BBGGRR to a surface pixel and back.
inline uint32_t pixel_of(Rgb c) {
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline Rgb rgb_of(uint32_t pixel) {
    return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}

enum class MouseButton { Left, Right };
struct MousePress {
    MouseButton button;
    int x;  // pixel position in the window's surface
    int y;
};

// Mouse events of WAITONMOUSEEVENT and its mask.
inline constexpr int MOUSE_LBUTTONDOWN = 1;
inline constexpr int MOUSE_RBUTTONDOWN = 8;
struct MouseEvent {
    int event = 0;  // MOUSE_LBUTTONDOWN or MOUSE_RBUTTONDOWN
    int keystate = 0;
    int x = 0;
    int y = 0;
};

enum class Cursor { Arrow, Cross };

// What a typed line is read for (a mouse press is its own call); defined with
// the line readers, which pass it down from every prompt.
using atmap::Awaits;

class Window;
class Fonts;

// The operator at the keyboard and mouse. Implemented by every front end.
class Operator {
public:
    virtual ~Operator() = default;
    // One typed line (Shift-JIS, no line end) in window w, at a prompt that
    // awaits that kind of answer; blocks until it is ended.
    // Throws EndOfInput when there will be none.
    virtual std::string typed_line(Window& w, Awaits awaits) = 0;
    // One mouse press in window w after this call; blocks until it happens.
    virtual MousePress mouse_press(Window& w) = 0;
    // Something the operator should know that is no record of any window
    // (UTF-8). The console writes it to stderr, the desktop shows it.
    virtual void notice(const std::string& /*utf8_message*/) {}
};

// The operator has no more input (stdin ended, the GUI was closed).
struct EndOfInput {};

// Watches the windows: the console prints records, the GUI repaints.
// Called on the program's thread, with no lock held.
class WindowObserver {
public:
    virtual ~WindowObserver() = default;
    virtual void record_written(const Window&, std::string_view /*sjis_line*/) {}
    virtual void window_opened(const Window&) {}
    virtual void window_closed(int /*unit*/) {}
    // The window is done with and about to be freed, its picture final: a
    // front end may keep showing its own copy (a finished chart page).
    virtual void window_retired(const Window&) {}
    virtual void window_changed(const Window&) {}  // pixels, cursor or focus changed
    virtual void waiting_for_press(const Window&) {}
    // Something the window library carries on without (no fonts: no text
    // drawn); said once per window system, for the front end to show.
    virtual void warning(std::string_view /*what*/) {}
    // An output file the run goes on without (an image not written, an old
    // one not removed): the file and the cause, UTF-8. The front end shows
    // it and ends the run with the status that says output is missing.
    virtual void output_failed(std::string_view /*what*/) {}
};

class WindowSystem;

class Window : public RecordSink, public LineSource {
public:
    Window(WindowSystem& system, int unit, int width, int height, Rgb background, Rgb text_colour);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    int unit() const { return unit_; }
    bool is_main() const { return unit_ == MAIN_UNIT; }
    // Caption: the library's default ("Unit 12"), or the main window's.
    std::string caption() const;

    // A record written to the window: drawn at the text position (which
    // moves to the next line) and passed to the observers. A unit window
    // becomes the target of graphics output.
    void put_record(std::string_view sjis_line) override;
    int line_limit() const override;
    // A typed line read from the window (read_line()): it takes the focus
    // and, for a unit window, becomes the target; the typed text is echoed
    // at the text position.

    // A copy of the surface, safe from any thread.
    Surface snapshot() const;
    Cursor cursor() const;
    int text_columns() const { return surface.width / CELL_WIDTH; }
    int text_rows() const { return surface.height / CELL_HEIGHT; }

    // ---- used by WindowSystem under its lock ----
    Surface surface;
    Rgb background;
    Rgb text_colour;
    Rgb colour;             // current drawing colour
    int text_row = 0;       // text position, in cells
    int text_column = 0;
    int pos_x = 0;          // current graphics position
    int pos_y = 0;
    Cursor mouse_cursor = Cursor::Arrow;
    std::string font;       // selected font options ("" = none)
    int font_id = -1;       // the selected font's handle, -1 = none

private:
    std::string next_line(Awaits awaits) override;

    WindowSystem& system_;
    int unit_;
};

class WindowSystem {
public:
    explicit WindowSystem(Operator& op);
    // Window text shows byte 0x5C as a backslash (English texts), not as the yen sign.
    void set_ascii_backslash(bool on);
    ~WindowSystem();
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;

    void add_observer(WindowObserver* o);

    Window& main_window();
    // Opens a child window on the unit (file "user", focus on): shown,
    // focused, the target of graphics output. Black with white text.
    // A unit already open keeps its window, which is focused and made the target.
    Window& open_unit(int unit);
    // Closes the unit's window; if it was the target, no window is. The
    // Window object lives on until the system ends (a GUI may still hold it).
    void close_unit(int unit);
    // Frees the unit's window, which is never drawn on again; the observers
    // hear window_retired first. If it was the target or had the focus, no
    // window is the target and the main window has the focus.
    void retire_unit(int unit);
    Window* unit_window(int unit);
    Window* target();          // the window receiving graphics output, or null
    Window* focus();           // the window with the keyboard focus
    std::vector<int> units() const;  // open units, in opening order

    // Graphics operations on the target window (nothing happens with no target).
    void MOVETO(int16_t x, int16_t y);
    void LINETO(int16_t x, int16_t y);
    void SETCOLORRGB(Rgb colour);
    void SETCOLOR(int palette_index);
    void SETBKCOLORRGB(Rgb colour);
    void CLEARSCREEN();
    // CLEARSCREEN of a given window: the main window is never the target,
    // yet the dialog ends by clearing it.
    void clear_window(Window& w);
    void INITIALIZEFONTS();
    int SETFONT(std::string_view options);  // "t'Times New Roman'h12w5"; <0 when unavailable
    void OUTGTEXT(std::string_view sjis_text);
    void SETMOUSECURSOR(Cursor c);
    // Blocks until a press in the target window; mask of MOUSE_* events.
    MouseEvent WAITONMOUSEEVENT(int mask);
    // Saves the rectangle (x1,y1)-(x2,y2), corners included, of the target
    // window as a 24-bit BMP at the host path; 0 on success, -1 on failure.
    int SAVEIMAGE(const std::string& host_path, int x1, int y1, int x2, int y2);
    // The same for a given open unit's window, whether or not it is the
    // target; a failure throws IoError naming the file by display_name.
    void save_unit_image(int unit, const std::string& host_path, const std::string& display_name, int x1, int y1,
                         int x2, int y2);
    // Tells the observers of an output file the run goes on without.
    void report_output_failure(std::string_view what);

    // ---- used by Window ----
    void make_target(Window& w);
    void give_focus(Window& w);
    // Draws one line of Shift-JIS text at w's text position, which moves to
    // the next line (the surface scrolls up one text row when full).
    // The caller holds the mutex.
    void draw_text_line(Window& w, std::string_view sjis_line);
    Operator& op() { return op_; }
    std::mutex& mutex() const { return mutex_; }
    const std::vector<WindowObserver*>& observers() const { return observers_; }

private:
    Operator& op_;
    mutable std::mutex mutex_;
    std::unique_ptr<Window> main_;
    std::map<int, std::unique_ptr<Window>> units_;
    std::vector<int> order_;
    std::vector<std::unique_ptr<Window>> closed_;  // kept until the end: a GUI may still hold them
    Window* target_ = nullptr;
    Window* focus_ = nullptr;
    std::vector<WindowObserver*> observers_;
    std::unique_ptr<Fonts> fonts_;

    void notify_changed(Window* w);
};

}  // namespace atmap::platform
