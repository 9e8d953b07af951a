// atmap export: a recording, and the beats of its activation-time file, as
// EDF+ or BDF+ for standard viewers, or as a MATLAB file.
#include <iostream>
#include <memory>
#include <string>

#include "app/subcommands.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"
#include "formats/export.hpp"
#include "formats/mat_export.hpp"
#include "output/at_file.hpp"
#include "platform/files.hpp"
#include "recording/load.hpp"

namespace atmap::app {

namespace {

// Exactly one recording is expected; run_export checks the count itself after parsing.
constexpr cli::Positional EXPORT_ARGUMENTS[] = {{"NAME.dat", "the recording"}};

// The dependencies between options (--activations on --at, --recoveries on --activations) are
// checked in run_export, not by this table.
constexpr cli::Option EXPORT_OPTIONS[] = {
    {"--at", "NAMEat.txt", "adds an annotation \"beat\" at each beat of the activation-time file"},
    {"--to", "FILE.edf|FILE.bdf|FILE.mat", "the file to write, EDF+, BDF+ or MATLAB by its extension", true},
    {"--gain", "UV_PER_UNIT", "microvolts per unit of the recording (default 1)"},
    {"--activations", "", "with --at, also \"lead L\" at each lead's activation"},
    {"--recoveries", "", "with --activations, also \"rt lead L\" at each lead's recovery instant (as batch --recovery measures it)"},
};

constexpr cli::Command EXPORT{"atmap export",
                              "Writes the recording's 72 channels as EDF+ (16 bits) or BDF+ (24 bits), in microvolts,\n"
                              "or as a MATLAB file with the beats and activation times of --at.",
                              EXPORT_ARGUMENTS, EXPORT_OPTIONS};

}  // namespace

const cli::Command& export_command() { return EXPORT; }

int run_export(int argc, char** argv) {
    std::string error;
    const auto args = cli::parse(EXPORT, argc, argv, error);
    if (!args) return cli::fail(EXPORT, error);
    if (args->help) return cli::help(EXPORT);
    if (args->positional.size() != 1) return cli::fail(EXPORT, "name one recording to export");
    const std::string* to = args->value("--to");
    if (!to) return cli::fail(EXPORT, "--to FILE.edf or --to FILE.bdf is required");
    const std::string* at = args->value("--at");
    formats::ExportOptions options;
    options.activations = args->has("--activations");
    // The flags form a chain: --recoveries needs --activations, which needs --at. Each check runs
    // after the flag it depends on has been read, so a missing link is reported by name.
    if (options.activations && !at) return cli::fail(EXPORT, "--activations needs --at");
    options.recoveries = args->has("--recoveries");
    if (options.recoveries && !options.activations) return cli::fail(EXPORT, "--recoveries needs --activations");
    if (const std::string* gain = args->value("--gain")) {
        // The gain must parse as a decimal above zero, so 0 and negatives are refused; without
        // --gain, the ExportOptions default stands.
        const auto v = parse_decimal(*gain);
        if (!v || *v <= 0) return cli::fail(EXPORT, "--gain expects a positive number of microvolts");
        options.gain = *v;
    }

    try {
        const std::string name = args->positional[0];
        const auto rec = std::make_unique<RecordingState>();
        // At most RECORDING_BYTES go into RAW_BYTES. A longer file is only warned about, and the
        // export continues on its first part.
        const long long length = platform::read_exact(name, name, rec->RAW_BYTES, RECORDING_BYTES);
        if (length > RECORDING_BYTES)
            std::cerr << "atmap export: warning: " << name << " holds " << platform::grouped(length)
                      << " bytes: only the first " << platform::grouped(RECORDING_BYTES)
                      << " (32 s of 72 channels) are read\n";
        recording::CONVERT_RECORDING(*rec);
        const auto table = std::make_unique<ActivationState>();
        // Without --at, the table stays empty and the exporters get a null pointer instead of
        // beats.
        if (at) output::read_at_file(*at, *table);
        // formats::is_mat decides by the --to name. Only the EDF+/BDF+ writer takes the annotation
        // options; the MATLAB writer takes just the gain.
        if (formats::is_mat(*to))
            formats::export_mat(*rec, at ? table.get() : nullptr, *to, options.gain);
        else
            formats::export_recording(*rec, at ? table.get() : nullptr, *to, options);
        std::cout << "atmap export: " << *to << ": 72 channels, 32 s at 1000 Hz";
        if (at) std::cout << ", " << table->BEAT_COUNT << " beats annotated";
        std::cout << "\n";
        return 0;
    } catch (const IoError& e) {
        std::cerr << "atmap export: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace atmap::app
