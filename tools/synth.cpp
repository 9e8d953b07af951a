// synth: writes a synthetic recording for the demo and for tests.
//   synth --out FILE [options]   (synth --help lists them)
// The default is the demo recording: 70 beats a minute, every twelfth beat
// ectopic, display leads 13, 23 and 37 shaped like ECG leads. Prints nothing
// on success; a bad option or a write failure is reported on stderr.
// --fractional puts the beats and the leads' delays between samples;
// --truth writes each beat's time and each lead's true activation instant.
// --width, --wander and --varied-leads give other complexes and baselines;
// --torso shapes the leads' complexes smoothly over the grid;
// --recovery gives each lead a T wave with a known recovery instant;
// --varied-t varies those T waves' shapes and their timing beat to beat.
// --drift, --hum and --bad-* add interference and bad leads.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/command_line.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"
#include "platform/whole_files.hpp"
#include "recording/synthetic.hpp"

namespace {

constexpr int DEFAULT_FLAT_CHANNEL = 21;  // display lead 1 of the default conditions

constexpr atmap::cli::Option SYNTH_OPTIONS[] = {
    {"--out", "FILE", "the recording to write", true},
    {"--rate", "BPM", "mean heart rate, 20..250 (default 70)"},
    {"--noise", "N", "white noise, standard deviation in sample units (default 6)"},
    {"--seed", "S", "the random seed (default 1)"},
    {"--ectopic", "K", "every K-th beat is ectopic; 0: none (default 12)"},
    {"--artefact", "MS", "one sharp spike on every channel at MS ms, 0..32000 (default none)"},
    {"--flat", "CHANNEL", "hold a channel, 1..72, at 0 (default channel 21)", false, false, true},
    {"--amplitude", "A", "scale of every wave, 0..10 (default 1)"},
    {"--fractional", "", "beats and leads' delays between samples"},
    {"--recovery", "", "each lead its own T wave, with a known recovery instant (the truth's rt_ columns)"},
    {"--varied-t", "", "T waves of many shapes (widths, skew, amplitudes, a third inverted), recovery moving from beat to beat; implies --recovery"},
    {"--truth", "FILE", "also write each beat's time and each lead's true activation instant"},
    {"--width", "MS", "a broad QRS: R wave of this Gaussian standard deviation, 0.5..40, then an S wave (default: the sharp complex)"},
    {"--wander", "UNITS", "baseline wander amplitude in sample units (default 40)"},
    {"--varied-leads", "", "QRS amplitudes 500..1500 with a third of the leads inverted, wander 40..100 % of --wander at 0.15..0.4 Hz"},
    {"--torso", "", "QRS (R, RS or QS), T and ectopic shapes and amplitudes varying smoothly over the grid, as a dipole seen from a torso (takes the QRS amplitudes of --varied-leads)"},
    {"--drift", "UNITS", "baseline drift on every channel, each at its own phase (default none)"},
    {"--drift-hz", "HZ", "the drift's frequency, 0.01..5 (default 0.3)"},
    {"--hum", "UNITS", "mains hum on every channel (default none)"},
    {"--hum-hz", "HZ", "the hum's frequency, 40..70 (default 50)"},
    {"--bad-flat", "LEADS", "leads (1..64, comma-separated) of a lost contact: a constant"},
    {"--bad-saturated", "LEADS", "leads stuck at the upper limit but for their deepest parts"},
    {"--bad-noisy", "LEADS", "leads with ten times the noise (at least 60 units)"},
    {"--bad-hum", "LEADS", "leads carrying only hum (of --hum, at least 100 units) and noise"},
    {"--bad-swap", "A:B,...", "pairs of leads exchanged"},
};

constexpr atmap::cli::Command SYNTH{"synth",
                                    "Writes a synthetic recording; prints nothing on success.",
                                    {}, SYNTH_OPTIONS};

// The value of an option if it reads as a T within [low, high].
template <class T>
bool take(const std::string& text, T& value, T low, T high) {
    std::optional<T> v;
    if constexpr (std::is_integral_v<T>) {
        v = atmap::parse_integer<T>(text);
    } else {
        v = atmap::parse_decimal(text);
    }
    if (!v || *v < low || *v > high) return false;
    value = *v;
    return true;
}

// A comma-separated list of leads 1..64.
bool take_leads(const std::string& text, std::vector<int>& leads) {
    size_t from = 0;
    for (;;) {
        const size_t comma = text.find(',', from);
        int lead = 0;
        if (!take(text.substr(from, comma - from), lead, 1, 64)) return false;
        leads.push_back(lead);
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

// A comma-separated list of pairs A:B of distinct leads.
bool take_pairs(const std::string& text, std::vector<std::pair<int, int>>& pairs) {
    std::string flat = text;
    for (char& c : flat)
        if (c == ':') c = ',';
    std::vector<int> leads;
    if (!take_leads(flat, leads) || leads.size() % 2 != 0) return false;
    for (size_t i = 0; i < leads.size(); i += 2) {
        if (leads[i] == leads[i + 1]) return false;
        pairs.emplace_back(leads[i], leads[i + 1]);
    }
    return std::count(text.begin(), text.end(), ':') == static_cast<long>(pairs.size());
}

int fail(const std::string& message) {
    std::fputs(("synth: " + message + "\n").c_str(), stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace cli = atmap::cli;
    std::string error;
    const auto args = cli::parse(SYNTH, argc, argv, error);
    if (!args) return cli::fail(SYNTH, error);
    if (args->help) return cli::help(SYNTH);
    if (!args->positional.empty()) return cli::fail(SYNTH, "unexpected argument '" + args->positional[0] + "'");
    atmap::recording::SynthOptions options;
    std::string out, truth;
    constexpr double huge = std::numeric_limits<double>::max();
    for (const auto& [name, value] : args->given) {
        bool ok = true;
        if (name == "--flat") {
            options.flat_channel = DEFAULT_FLAT_CHANNEL;
            if (!value.empty()) ok = take(value, options.flat_channel, 1, 72);
        } else if (name == "--fractional") {
            options.fractional_timing = true;
        } else if (name == "--recovery") {
            options.recovery = true;
        } else if (name == "--varied-t") {
            options.recovery = options.varied_t = true;
        } else if (name == "--out") {
            out = value;
        } else if (name == "--truth") {
            truth = value;
        } else if (name == "--rate") {
            ok = take(value, options.rate_bpm, 20.0, 250.0);
        } else if (name == "--noise") {
            ok = take(value, options.noise, 0.0, huge);
        } else if (name == "--seed") {
            ok = take(value, options.seed, 0u, std::numeric_limits<uint32_t>::max());
        } else if (name == "--ectopic") {
            ok = take(value, options.ectopic_every, 0, std::numeric_limits<int>::max());
        } else if (name == "--artefact") {
            ok = take(value, options.artefact_time, 0, 32000);
        } else if (name == "--amplitude") {
            ok = take(value, options.amplitude, 0.0, 10.0);
        } else if (name == "--width") {
            ok = take(value, options.r_width, 0.5, 40.0);
        } else if (name == "--wander") {
            ok = take(value, options.wander, 0.0, 10000.0);
        } else if (name == "--varied-leads") {
            options.varied_leads = true;
        } else if (name == "--torso") {
            options.torso = true;
        } else if (name == "--drift") {
            ok = take(value, options.drift, 0.0, 10000.0);
        } else if (name == "--drift-hz") {
            ok = take(value, options.drift_hz, 0.01, 5.0);
        } else if (name == "--hum") {
            ok = take(value, options.hum, 0.0, 10000.0);
        } else if (name == "--hum-hz") {
            ok = take(value, options.hum_hz, 40.0, 70.0);
        } else if (name == "--bad-flat") {
            ok = take_leads(value, options.flat_leads);
        } else if (name == "--bad-saturated") {
            ok = take_leads(value, options.saturated_leads);
        } else if (name == "--bad-noisy") {
            ok = take_leads(value, options.noisy_leads);
        } else if (name == "--bad-hum") {
            ok = take_leads(value, options.hum_leads);
        } else if (name == "--bad-swap") {
            ok = take_pairs(value, options.swapped_leads);
        }
        if (!ok) return fail("bad value for " + std::string(name) + ": '" + value + "'");
    }
    if (out.empty()) return fail("--out FILE is required");
    try {
        const auto synth = atmap::recording::make_synthetic(options);
        atmap::recording::write_recording(out, synth.bytes);
        if (!truth.empty()) {
            const std::string text = atmap::recording::truth_csv(synth, std::filesystem::path(out).stem().string());
            atmap::platform::write_whole_file(truth, text);
        }
    } catch (const atmap::IoError& e) {
        return fail(e.what());
    }
    return 0;
}
