// Test doubles for the display tests: an operator that plays a script of
// typed lines and presses, an observer that keeps every window record, a
// sink that keeps log records, and pixel helpers.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/records.hpp"
#include "platform/window.hpp"

namespace atmap::display::testing {

class ScriptedOperator : public platform::Operator {
public:
    std::deque<std::string> lines;
    std::deque<platform::MousePress> presses;
    std::vector<int> press_units;  // the window of every awaited press

    std::string typed_line(platform::Window&, platform::Awaits) override {
        if (lines.empty()) throw platform::EndOfInput{};
        std::string l = lines.front();
        lines.pop_front();
        return l;
    }
    platform::MousePress mouse_press(platform::Window& w) override {
        press_units.push_back(w.unit());
        if (presses.empty()) throw platform::EndOfInput{};
        platform::MousePress p = presses.front();
        presses.pop_front();
        return p;
    }
};

class RecordLog : public platform::WindowObserver {
public:
    std::vector<std::pair<int, std::string>> records;  // unit, record
    std::map<int, platform::Surface> retired;          // the last picture of each freed window
    std::vector<std::string> output_failures;
    void window_retired(const platform::Window& w) override { retired[w.unit()] = w.snapshot(); }
    void output_failed(std::string_view what) override { output_failures.emplace_back(what); }
    void record_written(const platform::Window& w, std::string_view line) override {
        records.emplace_back(w.unit(), std::string(line));
    }
    std::vector<std::string> of(int unit) const {
        std::vector<std::string> r;
        for (const auto& [u, l] : records)
            if (u == unit) r.push_back(l);
        return r;
    }
};

// The colour (0x00BBGGRR) of a pixel of a unit's window.
inline platform::Rgb colour_at(platform::WindowSystem& ws, int unit, int x, int y) {
    return platform::rgb_of(ws.unit_window(unit)->surface.at(x, y));
}

inline int count_colour(const platform::Surface& s, platform::Rgb c) {
    int n = 0;
    for (uint32_t p : s.pixels) n += platform::rgb_of(p) == c;
    return n;
}

}  // namespace atmap::display::testing
