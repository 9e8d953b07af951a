// The console front end. One stdin line is one typed line (UTF-8, a
// trailing CR dropped) or, written as "@click X Y" / "@rclick X Y", one
// mouse press. Every record written to any window goes to stdout as one
// UTF-8 line; errors, warnings and hints go to stderr. SIGINT and SIGTERM
// end the run at its next wait, the log closed on the way out.
#include "app/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/recording_name.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"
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

// The signal that asked the run to end (0: none), set by the handler.
volatile std::sig_atomic_t stop_signal = 0;
int null_input = -1;  // /dev/null, opened before the handlers are installed

// Records the signal and puts /dev/null under stdin, so that a read under
// way or about to start ends at once; a second signal kills (SA_RESETHAND).
extern "C" void on_stop_signal(int signal) {
    stop_signal = signal;
    if (null_input >= 0) ::dup2(null_input, STDIN_FILENO);
}

void install_stop_handlers() {
    null_input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;  // no SA_RESTART: a blocked read returns
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

// The operator was stopped by a signal.
struct Interrupted {
    int signal;
};

std::string window_file_name(const Window& w) {
    return w.is_main() ? std::string("main") : "unit" + std::to_string(w.unit());
}

class ConsoleOperator : public platform::Operator, public platform::WindowObserver {
public:
    ConsoleOperator(std::string snapshots, std::istream& in, std::ostream& out, std::ostream& err, bool interactive,
                    std::string name_to_type)
        : snapshots_(std::move(snapshots)),
          in_(in),
          out_(out),
          err_(err),
          interactive_(interactive),
          name_to_type_(std::move(name_to_type)) {}

    std::string typed_line(Window& w, platform::Awaits awaits) override {
        // A recording opened from the command line: its name is typed at the name prompt.
        if (!name_to_type_.empty() && awaits == platform::Awaits::Name) {
            if (!snapshots_.empty()) save(w, window_file_name(w) + ".png");
            return to_sjis(std::exchange(name_to_type_, std::string()));
        }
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
            err_ << "atmap: click in " << w.caption() << ": type '@click X Y' (left) or '@rclick X Y' (right), "
                 << "X 0.." << w.surface.width - 1 << ", Y 0.." << w.surface.height - 1
                 << "; the four seconds span X 0..600";
            if (!snapshot.empty()) err_ << " (see " << snapshot << ")";
            err_ << "\n";
        }
        const std::string line = next_line();
        if (!is_press_line(line))
            throw ScriptError{line_no_, "a typed line where a mouse press is awaited in " + w.caption()};
        auto press = parse_press(line, w);
        if (!press) throw ScriptError{line_no_, "malformed mouse press '" + printable(line) + "': expected '@click X Y' or '@rclick X Y' inside the window"};
        return *press;
    }

    void notice(const std::string& utf8_message) override {
        out_.flush();  // after the records written so far
        err_ << "atmap: note: " << utf8_message << "\n";
    }

    void record_written(const Window&, std::string_view sjis_line) override {
        std::string line = to_utf8(sjis_line);
        line += '\n';
        out_.write(line.data(), static_cast<std::streamsize>(line.size()));
        check_output();
    }

    // Flushes the records written so far; a failing stdout ends the run.
    void flush_output() {
        out_.flush();
        check_output();
    }

    void warning(std::string_view what) override { std::cerr << "atmap: warning: " << what << "\n"; }

    void output_failed(std::string_view what) override {
        out_.flush();  // after the records written so far
        err_ << "atmap: " << what << "\n";
        output_missing_ = true;
    }
    bool output_missing() const { return output_missing_; }

    // A finished chart page is freed: its picture is taken now.
    void window_retired(const Window& w) override {
        if (!snapshots_.empty()) save(w, window_file_name(w) + ".png");
    }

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
        const auto px = parse_integer(l.substr(0, blank)), py = parse_integer(l.substr(blank + 1));
        if (!px || !py) return std::nullopt;
        const int x = *px, y = *py;
        if (x < 0 || y < 0 || x >= w.surface.width || y >= w.surface.height) return std::nullopt;
        return MousePress{right ? MouseButton::Right : MouseButton::Left, x, y};
    }

    void check_output() {
        if (out_.bad()) throw IoError("cannot write standard output", errno != 0 ? std::strerror(errno) : "write error");
    }

    // The next stdin line; the end of input ends the run, and so does a stop signal.
    std::string next_line() {
        flush_output();
        if (stop_signal != 0) throw Interrupted{stop_signal};
        std::string line;
        const bool got = static_cast<bool>(std::getline(in_, line));
        if (stop_signal != 0) throw Interrupted{stop_signal};  // nothing read after it is acted on
        if (!got) throw platform::EndOfInput{};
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
            err_ << "atmap: warning: cannot save snapshot " << path.string() << "\n";
        return path.string();
    }

    std::string snapshots_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
    bool interactive_;
    std::string name_to_type_;  // UTF-8, typed once
    long line_no_ = 0;
    int presses_ = 0;
    bool output_missing_ = false;
};

}  // namespace

int run_console_session(const Options& options, std::istream& in, std::ostream& out, std::ostream& err,
                        bool interactive) {
    std::string error;
    std::optional<RecordingName> opened;
    if (!options.recording.empty()) opened = recording_name(options.recording, error);
    ConsoleOperator op(options.snapshots, in, out, err, interactive, opened ? opened->stem : std::string());
    std::unique_ptr<platform::Platform> pf;
    int status = 0;
    // Every failure ends here with a message and a status, never an abort.
    auto report = [&](int code, const std::string& message) {
        out.flush();
        err << "atmap: " << message << "\n";
        status = code;
    };
    try {
        pf = std::make_unique<platform::Platform>(op);
        for (const auto& [letter, folder] : options.drives) pf->drives.map(letter, folder);
        if (!options.data_folder.empty()) pf->drives.map_data_folder(options.data_folder);
        if (opened) pf->drives.map_data_folder(opened->folder);
        pf->windows.add_observer(&op);
        auto st = make_state();
        st->language = options.language;
        control::RUN_PROGRAM(*st, *pf);
        op.flush_output();
        // A save empties the table, saved or declined: beats left in it were computed and never saved.
        if (st->activation.BEAT_COUNT > 0)
            op.notice("the computed activation times were not saved: the run ended without a save (d) after the "
                      "last compute (c)");
    } catch (const IoError& e) {
        report(1, e.what());
    } catch (const ScriptError& e) {
        report(2, "script error at input line " + std::to_string(e.line) + ": " + e.what);
    } catch (const platform::EndOfInput&) {
        report(3, "the input ended before the run did");
    } catch (const Interrupted& e) {
        report(128 + e.signal, std::string("interrupted by ") + (e.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                   "; the log is closed");
    } catch (const std::exception& e) {
        report(1, e.what());
    } catch (...) {
        report(1, "unexpected failure");
    }
    out.flush();
    if (out.bad() && status == 0) report(1, "cannot write standard output");
    try {
        if (pf) op.save_all(pf->windows);
    } catch (const std::exception& e) {
        err << "atmap: warning: " << e.what() << "\n";
    }
    if (status == 0 && op.output_missing()) status = 4;
    return status;
}

int run_console(const Options& options) {
    install_stop_handlers();
    return run_console_session(options, std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) != 0);
}

}  // namespace atmap::app
