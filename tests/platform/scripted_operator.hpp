// An operator for tests: typed lines and mouse presses from a script, with a
// note of the window each was asked in.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/window.hpp"

namespace atmap::platform::testing {

class ScriptedOperator : public Operator {
public:
    std::deque<std::string> lines;
    std::deque<MousePress> presses;
    std::vector<int> line_units;   // unit of the window each line was asked in
    std::vector<Awaits> line_kinds;  // what each line was asked for
    std::vector<int> press_units;

    std::string typed_line(Window& w, Awaits awaits) override {
        line_units.push_back(w.unit());
        line_kinds.push_back(awaits);
        if (lines.empty()) throw EndOfInput{};
        std::string l = lines.front();
        lines.pop_front();
        return l;
    }
    MousePress mouse_press(Window& w) override {
        press_units.push_back(w.unit());
        if (presses.empty()) throw EndOfInput{};
        MousePress p = presses.front();
        presses.pop_front();
        return p;
    }
};

// Counts how often a surface's pixel differs from a colour inside/outside a box.
inline int count_not(const Surface& s, uint32_t pixel, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (s.at(x, y) != pixel) ++n;
    return n;
}

}  // namespace atmap::platform::testing
