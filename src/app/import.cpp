// atmap import: a recording of the program's own format from a file in a
// standard format (EDF, BDF, GDF, ... whatever BioSig reads).
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "app/option_checks.hpp"
#include "app/subcommands.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"
#include "formats/import.hpp"
#include "recording/synthetic.hpp"

namespace atmap::app {

namespace {

constexpr cli::Positional IMPORT_ARGUMENTS[] = {{"FILE", "the file to import"}};

constexpr cli::Option IMPORT_OPTIONS[] = {
    {"--channels", "MAP.csv",
     "rows channel,source after the header channel,source: channel 1..72,\n"
     "source the signal's label or #N, its number in the file",
     true},
    {"--start", "SECONDS", "where the 32 s begin (default 0)"},
    {"--gain", "UV_PER_UNIT", "microvolts per unit of the recording (default: chosen from the data)"},
    {"--out", "NAME.dat", "the recording to write (default: FILE with the extension .dat)"},
};

constexpr cli::Command IMPORT{"atmap import",
                              "Makes a recording (72 channels, 32 s at 1 kHz, 16 bits) from FILE, in any format BioSig reads.",
                              IMPORT_ARGUMENTS, IMPORT_OPTIONS};

}  // namespace

const cli::Command& import_command() { return IMPORT; }

// Parses and checks the arguments, fills ImportOptions, refuses an output that is the input, then
// imports, writes and reports.
int run_import(int argc, char** argv) {
    namespace fs = std::filesystem;
    std::string error;
    const auto args = cli::parse(IMPORT, argc, argv, error);
    if (!args) return cli::fail(IMPORT, error);
    if (args->help) return cli::help(IMPORT);
    if (args->positional.size() != 1) return cli::fail(IMPORT, "name one file to import");
    const fs::path file = args->positional[0];
    const std::string* channels = args->value("--channels");
    // The option list marks --channels, but the refusal is made here, after parsing.
    if (!channels) return cli::fail(IMPORT, "--channels MAP.csv is required");
    formats::ImportOptions options;
    // hardware_concurrency may return 0, so at least one thread is used.
    options.threads = std::max(1u, std::thread::hardware_concurrency());
    // --start and --gain are parsed only when given; otherwise the ImportOptions defaults stay,
    // and with no gain the import reports it chose one.
    if (const std::string* start = args->value("--start"); start && !parse_start(*start, options.start_seconds, error))
        return cli::fail(IMPORT, error);
    if (const std::string* gain = args->value("--gain"); gain && !parse_gain(*gain, options.gain, error))
        return cli::fail(IMPORT, error);
    // The default changes only the extension, so rec/a.edf becomes rec/a.dat; an input named a.dat
    // gives out == file and is refused below.
    fs::path out = fs::path(file).replace_extension(".dat");
    if (const std::string* o = args->value("--out")) out = *o;
    // The same file under another spelling (./src.edf, a link) is the same file.
    std::error_code ec;
    // Three tests: equal spelling, the same existing file, or the same resolved path when out does
    // not exist yet; ec is overwritten by each call and never reported.
    if (out == file || fs::equivalent(out, file, ec) ||
        fs::weakly_canonical(out, ec) == fs::weakly_canonical(file, ec))
        return cli::fail(IMPORT, "the recording would replace " + file.string() + "; give --out");

    try {
        const formats::ChannelMap map = formats::read_channel_map(*channels);
        const auto rec = std::make_unique<RecordingState>();
        const formats::ImportReport report = formats::import_recording(file, map, options, *rec);
        recording::write_recording(out, {rec->RAW_BYTES, RECORDING_BYTES});
        // The set sorts and drops repeated rates: signals at 500 and 1000 Hz print "500 Hz, 1000
        // Hz" with the resampling note, which is left out only when the text is exactly "1000 Hz".
        std::set<double> distinct_rates;
        for (const formats::ImportedSignal& s : report.signals) distinct_rates.insert(s.rate);
        std::string rates;
        for (const double rate : distinct_rates)
            rates += (rates.empty() ? "" : ", ") + number_text(rate) + " Hz";
        // Rounds the peak to one decimal: 123.456 prints as 123.5.
        const std::string peak = number_text(std::round(report.peak_microvolts * 10) / 10);
        std::cout << "atmap import: " << out.string() << ": " << report.signals.size() << " channels from "
                  << file.string() << ", 32 s from " << number_text(options.start_seconds) << " s\n"
                  << "  source rate " << rates
                  << (rates == "1000 Hz" ? "" : " (resampled to 1000 Hz where it differs)") << "\n"
                  << "  gain " << number_text(report.gain) << " uV per unit"
                  << (report.gain_chosen ? " (chosen from the data: peak " + peak + " uV)" : "")
                  << "\n";
        // Clipping is only a warning; the import still returns 0.
        if (report.clipped > 0)
            std::cerr << "atmap import: warning: " << report.clipped
                      << " samples were beyond 16 bits at this gain and were clipped\n";
        return 0;
    } catch (const IoError& e) {
        std::cerr << "atmap import: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace atmap::app
