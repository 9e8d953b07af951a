// The program's thread meets the GUI thread here: surfaces copied on the
// program's thread (the only one that touches a window, so no window can
// vanish under a copy) and posted to the frame as images; typed lines and
// presses handed back under one mutex.
#include "app/gui/bridge.hpp"

#include <algorithm>
#include <iostream>

#include <QImage>
#include <QMetaObject>
#include <QString>
#include <utility>

#include "app/gui/frame.hpp"
#include "common/sjis.hpp"

namespace atmap::gui {

namespace {

// Pictures of a window that keeps drawing are posted at most this often.
constexpr auto REPOST_INTERVAL = std::chrono::milliseconds(40);

// The surface becomes the image's buffer: no second copy.
QImage to_image(platform::Surface surface) {
    // A surface with no area gives a null image, so the frame never gets a zero-sized buffer to
    // wrap.
    if (surface.width <= 0 || surface.height <= 0) return QImage();
    // The surface moves to the heap and the image borrows its pixel storage; the cleanup function
    // deletes it when the last copy of the image is released, so the pixels outlive every queued
    // lambda and the GUI thread's copies.
    auto* owned = new platform::Surface(std::move(surface));
    // Each row is width × 4 bytes in RGB32, for example 640 pixels wide gives a stride of 2560
    // bytes.
    return QImage(
        reinterpret_cast<uchar*>(owned->pixels.data()), owned->width, owned->height,
        static_cast<qsizetype>(owned->width) * 4, QImage::Format_RGB32,
        [](void* p) { delete static_cast<platform::Surface*>(p); }, owned);
}

// Runs `f` later on the frame's thread through its event loop; the caller returns at once and
// never waits for the GUI.
template <typename F>
void queue(Frame* frame, F&& f) {
    // The callable is queued, so everything it captures must be copied by value; the frame pointer
    // is captured, never the Bridge's members.
    QMetaObject::invokeMethod(frame, std::forward<F>(f), Qt::QueuedConnection);
}

}  // namespace

// The pointers are only stored; every later call on the program's thread dereferences them, so
// this must run before that thread starts.
void Bridge::attach(Frame& frame, platform::WindowSystem& windows, platform::DriveMap& drives,
                    const ProgramState& state) {
    frame_ = &frame;
    windows_ = &windows;
    drives_ = &drives;
    state_ = &state;
}

void Bridge::record_written(const platform::Window&, std::string_view sjis_line) {
    // Records arrive in Shift JIS and are converted to UTF-8 before becoming a QString.
    const QString line = QString::fromStdString(to_utf8(sjis_line));
    queue(frame_, [f = frame_, line] { f->add_message(line); });
}

void Bridge::computed(int candidates, int matched, float corr_min) {
    queue(frame_, [f = frame_, candidates, matched, corr_min] { f->computed(candidates, matched, corr_min); });
}

void Bridge::post_guide(bool awaiting_press) {
    // The guide is built here, on the program's thread, from the program's state; only the
    // finished value crosses to the GUI.
    const HomeGuide g = home_guide(*state_);
    queue(frame_, [f = frame_, g, awaiting_press] { f->show_guide(g, awaiting_press); });
}

void Bridge::show(const platform::Window& w) {
    // Creates the entry on first sight; the picture is posted at once, whatever is in flight or
    // however recently the last one went out.
    Shown& s = shown_[w.unit()];
    s.window = &w;
    s.dirty = true;
    post(w.unit(), s);
}

void Bridge::post(int unit, Shown& s) {
    const platform::Window& w = *s.window;
    // The snapshot is taken on this thread, which alone touches the window, and becomes the
    // image's buffer.
    QImage image = to_image(w.snapshot());
    const bool cross = w.cursor() == platform::Cursor::Cross;
    const QString caption = QString::fromStdString(to_utf8(w.caption()));
    // Set before queueing and cleared by the GUI thread after painting: `window_changed` posts no
    // new picture for this window while it is true.
    s.in_flight->store(true);
    s.last_post = Clock::now();
    s.dirty = false;
    // The lambda holds its own share of the flag, so erasing the entry (as `window_retired` does)
    // cannot leave the GUI thread storing into freed memory.
    queue(frame_, [f = frame_, unit, caption, image, cross, flag = s.in_flight] {
        f->show_picture(unit, caption, image, cross);
        flag->store(false);
    });
}

void Bridge::post_focus() {
    if (!windows_) return;
    // Only a change of focus is posted; losing focus records `NO_UNIT` without posting, so
    // focusing the same window again later posts it anew.
    const platform::Window* w = windows_->focus();
    const int unit = w ? w->unit() : NO_UNIT;
    if (unit == focus_unit_) return;
    focus_unit_ = unit;
    if (unit != NO_UNIT) queue(frame_, [f = frame_, unit] { f->focus_window(unit); });
}

void Bridge::flush() {
    // Unlike `window_changed`, every dirty window is posted here, ignoring pictures in flight and
    // the 40 ms interval, so the screen is current before a wait.
    for (auto& [unit, s] : shown_)
        if (s.dirty) post(unit, s);
    post_focus();
}

void Bridge::window_opened(const platform::Window& w) {
    show(w);
    post_focus();
}

void Bridge::window_closed(int unit) {
    // The entry goes first, so a later change to a window of the same unit counts as a new window
    // and is shown at once.
    shown_.erase(unit);
    queue(frame_, [f = frame_, unit] { f->remove_window(unit); });
}

void Bridge::window_retired(const platform::Window& w) {
    // `operator[]` creates the entry if the window was never shown, so its last picture is posted
    // either way before the entry is dropped.
    Shown& s = shown_[w.unit()];
    s.window = &w;
    post(w.unit(), s);
    shown_.erase(w.unit());
}

void Bridge::warning(std::string_view what) { std::cerr << "atmap: warning: " << what << "\n"; }

void Bridge::output_failed(std::string_view what) {
    // Atomic because `output_missing` may be read from any thread.
    output_missing_.store(true);
    const QString message = QString::fromStdString(std::string(what));
    queue(frame_, [f = frame_, message] { f->output_failed(message); });
}

void Bridge::window_changed(const platform::Window& w) {
    auto it = shown_.find(w.unit());
    // A window never shown before is posted at once and gets the focus check, with no coalescing.
    if (it == shown_.end()) {
        show(w);
        post_focus();
        return;
    }
    it->second.window = &w;
    it->second.dirty = true;
    // Coalesce: while the GUI still has a picture to paint, or one went out
    // a moment ago, only remember that this window changed.
    const auto now = Clock::now();
    bool posted = false;
    // Every window is checked, not only this one: e.g. with the 40 ms interval, a window posted at
    // t=0 and changed at t=25 stays dirty and goes out with the next change after t=40 whose
    // moment finds its picture painted, or at the next flush.
    for (auto& [unit, s] : shown_) {
        if (s.dirty && !s.in_flight->load() && now - s.last_post >= REPOST_INTERVAL) {
            post(unit, s);
            posted = true;
        }
    }
    if (posted) post_focus();
}

void Bridge::post_finished(bool failed, const std::string& utf8_message) {
    const QString message = QString::fromStdString(utf8_message);
    queue(frame_, [f = frame_, failed, message] { f->run_finished(failed, message); });
}

void Bridge::notice(const std::string& utf8_message) {
    const QString message = QString::fromStdString(utf8_message);
    queue(frame_, [f = frame_, message] { f->show_notice(message); });
}

std::string Bridge::typed_line(platform::Window& w, Awaits awaits) {
    // The hook runs and the screen is brought up to date before the prompt is shown.
    if (before_wait_) before_wait_();
    flush();
    const int unit = w.unit();
    if (unit == COMMAND_UNIT && awaits == Awaits::Menu) post_guide(false);
    // A full window scrolls only when the echo is drawn: until then the
    // line being typed is shown on its last text row.
    const int row = std::min(w.text_row, w.text_rows() - 1);
    // The row is clamped: a full 25-row window whose `text_row` is 25 draws the line on row 24,
    // and the typed text's overlay is placed in pixels from the cell size.
    const QPoint at(w.text_column * platform::CELL_WIDTH, row * platform::CELL_HEIGHT);
    const QRgb text_colour = platform::pixel_of(w.text_colour);
    const QRgb background = platform::pixel_of(w.background);
    {
        std::lock_guard lock(mutex_);
        // After `end_input` every read fails at once, without posting a prompt.
        if (ended_) throw platform::EndOfInput{};
        // A line left over from before this read is dropped, so only a line typed after the prompt
        // is returned.
        line_.reset();
    }
    queue(frame_, [f = frame_, unit, at, text_colour, background, awaits] {
        f->begin_read(unit, at, text_colour, background, awaits);
    });
    // Only a name prompt also wakes for a recording chosen from the File menu; every other read
    // waits for a typed line or the end of input.
    const bool name = awaits == Awaits::Name;
    std::unique_lock lock(mutex_);
    wait(lock, [&] { return ended_ || line_.has_value() || (name && open_.has_value()); });
    // Set for any name read, typed or chosen, so `deliver_open` refuses every later recording.
    if (name) name_read_ = true;
    // A typed line takes priority over a chosen recording when both are present.
    if (name && !line_ && open_) {
        // Typed for the operator: the window echoes it as a typed line.
        drives_->map_data_folder(open_->folder);
        const std::string stem = to_sjis(open_->stem);
        open_.reset();
        // The lock is released before queueing `end_read`, so the GUI thread is not held up by it.
        lock.unlock();
        queue(frame_, [f = frame_] { f->end_read(); });
        return stem;
    }
    // Reached only when the wait ended because input ended.
    if (!line_) throw platform::EndOfInput{};
    std::string line = std::move(*line_);
    line_.reset();
    return line;
}

// The lock is held on entry and on return, and `ready` is always evaluated under it.
void Bridge::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready) {
    for (;;) {
        arrived_.wait(lock, [&] { return ready() || refresh_; });
        if (ready()) return;
        // The flag is cleared before the hook runs, so a refresh asked while the hook runs causes
        // one more pass.
        refresh_ = false;
        // The hook runs unlocked, so the GUI thread can deliver a line, a press or a refresh
        // meanwhile; the predicate is checked again once the lock is retaken.
        lock.unlock();
        if (before_wait_) before_wait_();
        lock.lock();
    }
}

void Bridge::request_refresh() {
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the mutex and the notify comes after releasing it, as in every
        // `deliver_*` method, so a waiter cannot miss the change.
        refresh_ = true;
    }
    arrived_.notify_all();
}

platform::MousePress Bridge::mouse_press(platform::Window& w) {
    if (before_wait_) before_wait_();
    flush();
    const int unit = w.unit();
    {
        std::lock_guard lock(mutex_);
        if (ended_) throw platform::EndOfInput{};
        // A stale press is discarded before `begin_press` is queued, so only a click after the
        // prompt is returned.
        press_.reset();
    }
    if (unit == COMMAND_UNIT) post_guide(true);
    queue(frame_, [f = frame_, unit] { f->begin_press(unit); });
    std::unique_lock lock(mutex_);
    wait(lock, [this] { return ended_ || press_.has_value(); });
    // An empty press after the wait means input ended.
    if (!press_) throw platform::EndOfInput{};
    platform::MousePress press = *press_;
    press_.reset();
    return press;
}

void Bridge::deliver_line(std::string sjis_line) {
    {
        std::lock_guard lock(mutex_);
        // A later line overwrites one not yet taken.
        line_ = std::move(sjis_line);
    }
    arrived_.notify_all();
}

void Bridge::deliver_press(platform::MousePress press) {
    {
        std::lock_guard lock(mutex_);
        press_ = press;
    }
    arrived_.notify_all();
}

bool Bridge::deliver_open(const RecordingName& name) {
    {
        std::lock_guard lock(mutex_);
        // Once the name prompt has returned, the recording in use cannot change; a choice made
        // before the prompt is kept in `open_`, the latest one winning, until the name read takes
        // it.
        if (name_read_) return false;
        open_ = name;
    }
    arrived_.notify_all();
    return true;
}

void Bridge::end_input() {
    {
        std::lock_guard lock(mutex_);
        // Never cleared: every later `typed_line` or `mouse_press` throws.
        ended_ = true;
    }
    arrived_.notify_all();
}

}  // namespace atmap::gui
