// atmap: body-surface ECG activation-time mapping. Chooses the front end:
// the desktop window when a display is available, else the console.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/console.hpp"
#include "app/options.hpp"
#include "app/subcommands.hpp"
#include "common/version.hpp"
#ifdef ATMAP_HAVE_GUI
#include "app/gui/gui.hpp"
#endif

namespace {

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
#ifdef ATMAP_HAVE_GUI
    const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    if (options->mode == Options::Mode::Gui || (options->mode == Options::Mode::Auto && display))
        return atmap::app::run_gui(argc, argv, *options);
    if (options->mode == Options::Mode::Auto)
        std::cerr << "atmap: no display found, running in the console (--console to say so, --help for more)\n";
#else
    if (options->mode == Options::Mode::Gui) {
        std::cerr << "atmap: this build has no desktop front end\n";
        return 2;
    }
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
