// synth: writes a synthetic recording for the demo and for tests.
//   synth --out FILE [--rate BPM] [--noise N] [--seed S] [--ectopic K]
//         [--artefact MS] [--flat [CHANNEL]] [--amplitude A]
//         [--fractional] [--truth FILE]
// The default is the demo recording: 70 beats a minute, every twelfth beat
// ectopic, display leads 13, 23 and 37 shaped like ECG leads. Prints nothing
// on success; a bad option or a write failure is reported on stderr.
// --fractional puts the beats and the leads' delays between samples;
// --truth writes each beat's time and each lead's true activation instant.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "platform/whole_files.hpp"
#include "recording/synthetic.hpp"

namespace {

constexpr int DEFAULT_FLAT_CHANNEL = 21;  // display lead 1 of the default conditions

int fail(const std::string& message) {
    std::fputs(("synth: " + message + "\n").c_str(), stderr);
    return 2;
}

template <class T>
bool parse(std::string_view text, T& value) {
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    atmap::recording::SynthOptions options;
    std::string out;
    std::string truth;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        const bool has_value = a + 1 < argc;
        const std::string_view value = has_value ? std::string_view(argv[a + 1]) : std::string_view();
        bool ok = true;
        if (arg == "--flat") {
            options.flat_channel = DEFAULT_FLAT_CHANNEL;
            if (has_value && !value.empty() && value[0] != '-') {
                ok = parse(value, options.flat_channel) && options.flat_channel >= 1 && options.flat_channel <= 72;
                ++a;
            }
        } else if (arg == "--fractional") {
            options.fractional_timing = true;
        } else if (arg == "--out" && has_value) {
            out = value;
            ++a;
        } else if (arg == "--truth" && has_value) {
            truth = value;
            ++a;
        } else if (arg == "--rate" && has_value) {
            ok = parse(value, options.rate_bpm) && options.rate_bpm >= 20.0 && options.rate_bpm <= 250.0;
            ++a;
        } else if (arg == "--noise" && has_value) {
            ok = parse(value, options.noise) && options.noise >= 0.0;
            ++a;
        } else if (arg == "--seed" && has_value) {
            ok = parse(value, options.seed);
            ++a;
        } else if (arg == "--ectopic" && has_value) {
            ok = parse(value, options.ectopic_every) && options.ectopic_every >= 0;
            ++a;
        } else if (arg == "--artefact" && has_value) {
            ok = parse(value, options.artefact_time) && options.artefact_time >= 0 && options.artefact_time <= 32000;
            ++a;
        } else if (arg == "--amplitude" && has_value) {
            ok = parse(value, options.amplitude) && options.amplitude >= 0.0 && options.amplitude <= 10.0;
            ++a;
        } else {
            return fail("unknown or incomplete option '" + std::string(arg) +
                        "'; usage: synth --out FILE [--rate BPM] [--noise N] [--seed S] [--ectopic K] "
                        "[--artefact MS] [--flat [CHANNEL]] [--amplitude A] [--fractional] [--truth FILE]");
        }
        if (!ok) return fail("bad value for " + std::string(arg) + ": '" + std::string(value) + "'");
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
