// A whole console session driven by a random script: the input is the
// operator's stdin (typed lines and "@click X Y" / "@rclick X Y" presses in
// any mix), run in-process on a synthetic recording "demo". Whatever the
// script, the run must end with a status of the console's contract
// (0, 1, 2, 3 or 4), never a crash or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>

#include "app/console.hpp"
#include "app/options.hpp"
#include "recording/synthetic.hpp"

namespace {

class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

const atmap::app::Options& options() {
    static const atmap::app::Options o = [] {
        const auto drive = std::filesystem::temp_directory_path() / ("atmap-fuzz-session-" + std::to_string(::getpid()));
        std::filesystem::create_directories(drive / "data" / "map");
        atmap::recording::write_recording(drive / "data" / "map" / "demo.dat",
                                          atmap::recording::make_synthetic(atmap::recording::SynthOptions{}).bytes);
        atmap::app::Options opt;
        opt.mode = atmap::app::Options::Mode::Console;
        opt.drives.emplace_back('d', drive.string());
        return opt;
    }();
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullBuffer null;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::ostream out(&null), err(&null);
    const int status = atmap::app::run_console_session(options(), in, out, err);
    if (status < 0 || status > 4) std::abort();
    return 0;
}
