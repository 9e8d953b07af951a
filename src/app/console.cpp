// The console front end. One stdin line is one typed line (UTF-8, a
// trailing CR dropped) or, written as "@click X Y" / "@rclick X Y", one
// mouse press. Every record written to any window goes to stdout as one
// UTF-8 line; errors, warnings and hints go to stderr.
#include "app/console.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/sjis.hpp"
#include "common/state.hpp"
#include "control/flow.hpp"
#include "platform/image.hpp"
#include "platform/platform.hpp"

namespace atmap::app {
namespace {

using platform::MouseButton;
using platform::MousePress;
using platform::Window;

struct ScriptError {
    long line;
    std::string what;
};

bool parse_int(std::string_view s, int& v) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::string window_file_name(const Window& w) {
    return w.is_main() ? std::string("main") : "unit" + std::to_string(w.unit());
}

class ConsoleOperator : public platform::Operator, public platform::WindowObserver {
public:
    explicit ConsoleOperator(std::string snapshots)
        : snapshots_(std::move(snapshots)), interactive_(isatty(STDIN_FILENO) != 0) {}

    std::string typed_line(Window& w) override {
        const std::string line = next_line();
        if (is_press_line(line))
            throw ScriptError{line_no_, "a mouse press where a typed line is awaited in " + w.caption()};
        if (!snapshots_.empty()) save(w, window_file_name(w) + ".png");
        return to_sjis(line);
    }

    MousePress mouse_press(Window& w) override {
        ++presses_;
        std::string snapshot;
        if (!snapshots_.empty())
            snapshot = save(w, "press" + std::to_string(presses_) + "-" + window_file_name(w) + ".png");
        if (interactive_) {
            std::cerr << "atmap: click in " << w.caption() << ": type '@click X Y' (left) or '@rclick X Y' (right), "
                      << "X 0.." << w.surface.width - 1 << ", Y 0.." << w.surface.height - 1
                      << "; the four seconds span X 0..600";
            if (!snapshot.empty()) std::cerr << " (see " << snapshot << ")";
            std::cerr << "\n";
        }
        const std::string line = next_line();
        if (!is_press_line(line))
            throw ScriptError{line_no_, "a typed line where a mouse press is awaited in " + w.caption()};
        auto press = parse_press(line, w);
        if (!press) throw ScriptError{line_no_, "malformed mouse press '" + line + "': expected '@click X Y' or '@rclick X Y' inside the window"};
        return *press;
    }

    void record_written(const Window&, std::string_view sjis_line) override {
        std::string out = to_utf8(sjis_line);
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
    }

    void warning(std::string_view what) override { std::cerr << "atmap: warning: " << what << "\n"; }

    // The final pictures: every window still open.
    void save_all(platform::WindowSystem& ws) {
        if (snapshots_.empty()) return;
        save(ws.main_window(), "main.png");
        for (int unit : ws.units())
            if (Window* w = ws.unit_window(unit)) save(*w, window_file_name(*w) + ".png");
    }

private:
    static bool is_press_line(std::string_view l) { return l.rfind("@click", 0) == 0 || l.rfind("@rclick", 0) == 0; }

    static std::optional<MousePress> parse_press(std::string_view l, const Window& w) {
        const bool right = l.rfind("@rclick ", 0) == 0;
        const std::string_view head = right ? "@rclick " : "@click ";
        if (l.rfind(head, 0) != 0) return std::nullopt;
        l.remove_prefix(head.size());
        const size_t blank = l.find(' ');
        if (blank == std::string_view::npos) return std::nullopt;
        int x = 0, y = 0;
        if (!parse_int(l.substr(0, blank), x) || !parse_int(l.substr(blank + 1), y)) return std::nullopt;
        if (x < 0 || y < 0 || x >= w.surface.width || y >= w.surface.height) return std::nullopt;
        return MousePress{right ? MouseButton::Right : MouseButton::Left, x, y};
    }

    // The next stdin line; the end of input ends the run.
    std::string next_line() {
        std::fflush(stdout);
        std::string line;
        if (!std::getline(std::cin, line)) throw platform::EndOfInput{};
        ++line_no_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    // Saves a PNG of the window in the snapshot folder; returns its path.
    std::string save(const Window& w, const std::string& name) {
        std::error_code ec;
        std::filesystem::create_directories(snapshots_, ec);
        const auto path = std::filesystem::path(snapshots_) / name;
        if (!platform::write_png(path, w.snapshot()))
            std::cerr << "atmap: warning: cannot save snapshot " << path.string() << "\n";
        return path.string();
    }

    std::string snapshots_;
    bool interactive_;
    long line_no_ = 0;
    int presses_ = 0;
};

}  // namespace

int run_console(const Options& options) {
    auto st = make_state();
    ConsoleOperator op(options.snapshots);
    platform::Platform pf(op);
    for (const auto& [letter, folder] : options.drives) pf.drives.map(letter, folder);
    pf.windows.add_observer(&op);

    int status = 0;
    try {
        control::RUN_PROGRAM(*st, pf);
    } catch (const IoError& e) {
        std::fflush(stdout);
        std::cerr << "atmap: " << e.what() << "\n";
        status = 1;
    } catch (const ScriptError& e) {
        std::fflush(stdout);
        std::cerr << "atmap: script error at input line " << e.line << ": " << e.what << "\n";
        status = 2;
    } catch (const platform::EndOfInput&) {
        std::fflush(stdout);
        std::cerr << "atmap: the input ended before the run did\n";
        status = 3;
    }
    std::fflush(stdout);
    op.save_all(pf.windows);
    return status;
}

}  // namespace atmap::app
