// The meeting point of the program's thread and the GUI thread. On the
// program's side it is the operator (blocking for a typed line or a press)
// and the observer of the windows; it alone touches the windows, copies
// their surfaces and posts the copies to the frame: while the program
// draws, at most one copy per window in flight and one per 40 ms; before
// every wait and at the end of the run, the last state of every window. On the GUI side the frame hands it lines, presses and
// the end of input.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/guides.hpp"
#include "app/recording_name.hpp"
#include "common/state.hpp"
#include "platform/files.hpp"
#include "platform/window.hpp"

namespace atmap::gui {

using app::RecordingName;
using platform::Awaits;

class Frame;

inline constexpr int NO_UNIT = -1000;  // no window (the main window's unit is -1)

class Bridge : public platform::Operator, public platform::WindowObserver {
public:
    // ---- program thread ----
    std::string typed_line(platform::Window& w, Awaits awaits) override;
    platform::MousePress mouse_press(platform::Window& w) override;
    void notice(const std::string& utf8_message) override;

    void window_opened(const platform::Window& w) override;
    void window_closed(int unit) override;
    void window_changed(const platform::Window& w) override;
    // Its last picture posted: the frame keeps showing it.
    void window_retired(const platform::Window& w) override;
    // Every record goes to the messages panel, as the console prints it.
    void record_written(const platform::Window& w, std::string_view sjis_line) override;
    // The outcome of a compute command, for the status bar.
    void computed(int candidates, int matched, float corr_min);
    // Said on stderr, as the console says it: the run goes on without text.
    void warning(std::string_view what) override;
    // Said in a message box; the run goes on and ends with status 4.
    void output_failed(std::string_view what) override;
    // True once an output file was reported missing (any thread).
    bool output_missing() const { return output_missing_.load(); }

    // Posts every window whose picture on screen is out of date.
    void flush();
    // Posts the end of the run: outcome text for the title, message for an error box.
    void post_finished(bool failed, const std::string& utf8_message);

    // ---- set-up, before the program thread starts ----
    void attach(Frame& frame, platform::WindowSystem& windows, platform::DriveMap& drives, const ProgramState& state);
    // Called on the program's thread whenever it is about to wait for the operator.
    void set_before_wait(std::function<void()> hook) { before_wait_ = std::move(hook); }
    // Shows a window that exists before the run (the main window).
    void show(const platform::Window& w);

    // ---- GUI thread ----
    void deliver_line(std::string sjis_line);
    void deliver_press(platform::MousePress press);
    // No more input: the waiting read or press, and every later one, throws EndOfInput.
    void end_input();
    // A recording to open: its folder becomes d:\data\map\ and its name is
    // typed at the name prompt. False once the name has been read.
    bool deliver_open(const RecordingName& name);
    // The program's thread, while it waits, runs the before-wait hook again
    // (the frame's choices for the computed beats have changed).
    void request_refresh();

private:
    using Clock = std::chrono::steady_clock;
    struct Shown {
        const platform::Window* window = nullptr;
        std::shared_ptr<std::atomic<bool>> in_flight = std::make_shared<std::atomic<bool>>(false);
        Clock::time_point last_post{};
        bool dirty = true;
    };

    void post(int unit, Shown& s);
    void post_focus();

    void post_guide(bool awaiting_press);
    // Waits (the lock held) until `ready`, running the before-wait hook on each refresh asked meanwhile.
    void wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready);

    Frame* frame_ = nullptr;
    platform::WindowSystem* windows_ = nullptr;
    platform::DriveMap* drives_ = nullptr;
    const ProgramState* state_ = nullptr;
    std::function<void()> before_wait_;

    // Program thread only.
    std::map<int, Shown> shown_;
    int focus_unit_ = NO_UNIT;
    std::atomic<bool> output_missing_{false};

    // Shared with the GUI thread.
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool ended_ = false;
    std::optional<std::string> line_;
    std::optional<platform::MousePress> press_;
    std::optional<RecordingName> open_;
    bool name_read_ = false;
    bool refresh_ = false;
};

}  // namespace atmap::gui
