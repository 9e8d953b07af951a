// atmap: body-surface ECG activation-time mapping. Chooses the front end:
// the desktop window when a display is available, else the console.
//
// Built twice: `atmap` holds no Qt, so that every command that opens no
// window starts without loading it, and hands the desktop over to
// `atmap-desktop` (beside it) by exec; `atmap-desktop` is the same program
// with the desktop linked in (ATMAP_HAVE_GUI).
#include <cstdlib>
#include <exception>
#include <iostream>
#ifdef ATMAP_DESKTOP_EXEC
#include <unistd.h>

#include <filesystem>
#include <system_error>
#endif

#include "app/console.hpp"
#include "app/options.hpp"
#include "app/subcommands.hpp"
#include "common/version.hpp"
#ifdef ATMAP_HAVE_GUI
#include "app/gui/gui.hpp"
#endif

namespace {

#ifdef ATMAP_DESKTOP_EXEC
// Replaces this process by the desktop program beside this one, with the
// same arguments; returns only when there is none to start.
void exec_desktop(char** argv) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    const std::string desktop = (self.parent_path() / ATMAP_DESKTOP_EXEC).string();
    if (::access(desktop.c_str(), X_OK) != 0) return;
    std::cout.flush();
    ::execv(desktop.c_str(), argv);
}
#endif

int run(int argc, char** argv) {
    using atmap::app::Options;
    if (const auto* sub = atmap::app::find_subcommand(argc, argv)) return sub->run(argc - 1, argv + 1);
    std::string error;
    auto options = atmap::app::parse_options(argc, argv, error);
    if (!options) {
        std::cerr << "atmap: " << error << "\n" << atmap::app::usage();
        return 2;
    }
    if (options->help) {
        std::cout << atmap::app::usage();
        return 0;
    }
    if (options->version) {
        std::cout << "atmap " << atmap::VERSION << "\n";
        return 0;
    }
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    const bool desktop = options->mode == Options::Mode::Gui || (options->mode == Options::Mode::Auto && display);
#if defined(ATMAP_HAVE_GUI)
    if (desktop) return atmap::app::run_gui(argc, argv, *options);
#elif defined(ATMAP_DESKTOP_EXEC)
    if (desktop) {
        exec_desktop(argv);
        std::cerr << "atmap: the desktop program " ATMAP_DESKTOP_EXEC " cannot be started\n";
        if (options->mode == Options::Mode::Gui) return 2;
    }
#else
    (void)desktop;
    if (options->mode == Options::Mode::Gui) {
        std::cerr << "atmap: this build has no desktop front end\n";
        return 2;
    }
#endif
#if defined(ATMAP_HAVE_GUI) || defined(ATMAP_DESKTOP_EXEC)
    if (options->mode == Options::Mode::Auto && !display)
        std::cerr << "atmap: no display found, running in the console (--console to say so, --help for more)\n";
#else
    (void)display;
#endif
    return atmap::app::run_console(*options);
}

}  // namespace

// Whatever escapes a front end ends here: a message and status 1, never an abort.
int main(int argc, char** argv) {
    try {
        const int status = run(argc, argv);
        std::cout.flush();
        if (status == 0 && std::cout.bad()) {
            std::cerr << "atmap: cannot write standard output\n";
            return 1;
        }
        return status;
    } catch (const std::exception& e) {
        std::cerr << "atmap: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "atmap: unexpected failure\n";
    }
    return 1;
}
