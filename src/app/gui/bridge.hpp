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
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window.hpp"

namespace atmap::gui {

class Frame;

inline constexpr int NO_UNIT = -1000;  // no window (the main window's unit is -1)

class Bridge : public platform::Operator, public platform::WindowObserver {
public:
    // ---- program thread ----
    std::string typed_line(platform::Window& w) override;
    platform::MousePress mouse_press(platform::Window& w) override;
    void notice(const std::string& utf8_message) override;

    void window_opened(const platform::Window& w) override;
    void window_closed(int unit) override;
    void window_changed(const platform::Window& w) override;
    // Said on stderr, as the console says it: the run goes on without text.
    void warning(std::string_view what) override;

    // Posts every window whose picture on screen is out of date.
    void flush();
    // Posts the end of the run: outcome text for the title, message for an error box.
    void post_finished(bool failed, const std::string& utf8_message);

    // ---- set-up, before the program thread starts ----
    void attach(Frame& frame, platform::WindowSystem& windows);
    // Shows a window that exists before the run (the main window).
    void show(const platform::Window& w);

    // ---- GUI thread ----
    void deliver_line(std::string sjis_line);
    void deliver_press(platform::MousePress press);
    // No more input: the waiting read or press, and every later one, throws EndOfInput.
    void end_input();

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

    Frame* frame_ = nullptr;
    platform::WindowSystem* windows_ = nullptr;

    // Program thread only.
    std::map<int, Shown> shown_;
    int focus_unit_ = NO_UNIT;

    // Shared with the GUI thread.
    std::mutex mutex_;
    std::condition_variable arrived_;
    bool ended_ = false;
    std::optional<std::string> line_;
    std::optional<platform::MousePress> press_;
};

}  // namespace atmap::gui
