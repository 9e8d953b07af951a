// accuracy: measures the activation times against the synthetic truth.
//   accuracy [--noise N,N,...] [--width MS,...] [--wander UNITS] [--varied-leads] [--recordings K]
// For each complex width (0: the demo's sharp complex) and noise level it
// generates K demo-like recordings with
// sub-millisecond timing, runs the analysis through the core as an
// operator would (first-four-second candidates, the earliest normal beat
// as the template, compute-all), and scores the beats with the scoring of
// `atmap score`: detection, integer error, and the fractional error of the
// least-squares parabola over 3, 5, 7 and 9 points (half width 1..4) and
// of the fit whose width follows the lead's trough (the one the program
// uses), so the estimator is chosen by measurement. Prints one line per
// width and noise level.
//   accuracy --recovery [--noise N,...] [--rate BPM,...] [--varied-t] [--recordings K]
// measures the recovery times, ARIs and the beats' fiducials instead, on
// recordings with their own T waves (synth --recovery, or --varied-t for
// T waves of many shapes whose recovery moves from beat to beat): one line
// per rate and noise level.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analyse.hpp"
#include "analysis/quality_table.hpp"
#include "common/numbers.hpp"
#include "common/state.hpp"
#include "maps/score.hpp"
#include "recording/load.hpp"
#include "recording/synthetic.hpp"

namespace {

using namespace atmap;

constexpr int MAX_HALF = 4;

// One recording analysed: its table rows for the adaptive fit (index 0) and
// each fixed half width (index half).
void analyse(const recording::SyntheticRecording& synth, const std::string& name,
             std::vector<analysis::QualityTable>& tables) {
    auto state = make_state();
    std::memcpy(state->recording.RAW_BYTES, synth.bytes.data(), RECORDING_BYTES);
    recording::CONVERT_RECORDING(state->recording);
    // The operator's pick: a click on the first normal beat that the selection accepts.
    analysis::Settings settings;
    for (size_t b = 0; b < synth.beat_times.size(); ++b)
        if (!synth.ectopic[b]) settings.template_clicks.push_back(synth.beat_times[b]);
    try {
        analysis::analyse(state->recording, settings, state->beats, state->activation);
    } catch (const analysis::AnalysisError&) {
        return;
    }
    for (int half = 0; half <= MAX_HALF; ++half) {
        auto rows = analysis::beat_records(state->recording, state->activation, name, half);
        tables[half].beats.insert(tables[half].beats.end(), rows.begin(), rows.end());
    }
}

// A comma-separated list of numbers; false when one does not read.
bool numbers(std::string_view value, std::vector<double>& out) {
    out.clear();
    while (!value.empty()) {
        double v = 0;
        const auto res = std::from_chars(value.data(), value.data() + value.size(), v);
        if (res.ec != std::errc()) return false;
        out.push_back(v);
        value.remove_prefix(static_cast<size_t>(res.ptr - value.data()));
        if (!value.empty()) value.remove_prefix(1);
    }
    return !out.empty();
}

int usage() {
    std::fputs("usage: accuracy [--noise N,N,...] [--width MS,MS,...] [--wander UNITS] [--varied-leads]"
                " [--recordings K]\n"
                "       accuracy --recovery [--noise N,...] [--rate BPM,...] [--varied-t] [--recordings K]\n", stderr);
    return 2;
}

// The recovery mode: each recording analysed with the recovery times and
// fiducials, scored as `atmap score` scores a batch table.
int recovery_accuracy(const recording::SynthOptions& base, const std::vector<double>& noises,
                      const std::vector<double>& rates, int recordings) {
    std::puts(" rate  noise  beats  rt_mean  rt_mae  rt_p95  ari_mae  rt_leads%  onset_mae  end_mae  tend_mae  tend_p95  tend%");
    for (double rate : rates)
        for (double noise : noises) {
            std::vector<maps::TruthBeat> truth;
            analysis::QualityTable table;
            table.fractional = table.recovery = true;
            for (int r = 1; r <= recordings; ++r) {
                recording::SynthOptions o = base;
                o.noise = noise;
                o.rate_bpm = rate;
                o.seed = static_cast<uint32_t>(10 + r);
                const auto synth = recording::make_synthetic(o);
                const std::string name = "s" + std::to_string(r);
                const auto t = maps::parse_truth(recording::truth_csv(synth, name), name);
                truth.insert(truth.end(), t.begin(), t.end());
                auto state = make_state();
                std::memcpy(state->recording.RAW_BYTES, synth.bytes.data(), RECORDING_BYTES);
                recording::CONVERT_RECORDING(state->recording);
                analysis::Settings settings;  // the automatic template, as the batch run
                settings.recovery = true;
                try {
                    auto a = analysis::analyse(state->recording, settings, state->beats, state->activation);
                    for (auto& b : a.beats) b.recording = name;
                    table.beats.insert(table.beats.end(), a.beats.begin(), a.beats.end());
                } catch (const analysis::AnalysisError&) {
                }
            }
            const maps::Score s = maps::score_table(truth, table);
            std::string line = right_aligned(fixed_text(rate, 0), 5) + right_aligned(fixed_text(noise, 0), 7) +
                               right_aligned(std::to_string(s.matched), 7) + right_aligned(fixed_text(s.all_rt.mean, 2), 9) +
                               right_aligned(fixed_text(s.all_rt.mean_abs, 2), 8) +
                               right_aligned(fixed_text(s.all_rt.p95_abs, 2), 8) +
                               right_aligned(fixed_text(s.all_ari.mean_abs, 2), 9) +
                               right_aligned(fixed_text(100.0 * static_cast<double>(s.recovered) /
                                                            static_cast<double>(std::max<size_t>(s.recovery_leads, 1)), 1), 11) +
                               right_aligned(fixed_text(s.fiducial[0].mean_abs, 2), 11) +
                               right_aligned(fixed_text(s.fiducial[1].mean_abs, 2), 9) +
                               right_aligned(fixed_text(s.fiducial[2].mean_abs, 2), 10) +
                               right_aligned(fixed_text(s.fiducial[2].p95_abs, 2), 10) +
                               right_aligned(fixed_text(100.0 * static_cast<double>(s.fiducial[2].count) /
                                                            static_cast<double>(std::max<size_t>(s.fiducials_true[2], 1)), 1), 7);
            std::puts(line.c_str());
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> noises = {0.0, 6.0, 20.0, 40.0, 60.0, 100.0};
    std::vector<double> widths = {0.0};
    recording::SynthOptions base;
    base.fractional_timing = true;
    int recordings = 8;
    bool recovery = false;
    std::vector<double> rates = {70.0};
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--varied-leads") {
            base.varied_leads = true;
            continue;
        }
        if (arg == "--recovery" || arg == "--varied-t") {
            recovery = true;
            base.recovery = true;
            base.varied_t = base.varied_t || arg == "--varied-t";
            continue;
        }
        if (a + 1 >= argc) return usage();
        const std::string_view value = argv[++a];
        std::vector<double> v;
        if (!numbers(value, v)) return usage();
        if (arg == "--noise") noises = v;
        else if (arg == "--width") widths = v;
        else if (arg == "--wander") base.wander = v[0];
        else if (arg == "--recordings") recordings = static_cast<int>(v[0]);
        else if (arg == "--rate") rates = v;
        else return usage();
    }
    if (recovery) return recovery_accuracy(base, noises, rates, recordings);

    std::string header = "width  noise  beats  sens%   ppv%  int_mae  int_p95";
    for (int half = 1; half <= MAX_HALF; ++half) header += "  mae_" + std::to_string(2 * half + 1) + "pt";
    header += "  mae_fit  p95_fit  int/fit\n";
    std::fputs(header.c_str(), stdout);
    for (double width : widths)
        for (double noise : noises) {
            std::vector<maps::TruthBeat> truth;
            std::vector<analysis::QualityTable> tables(MAX_HALF + 1);
            for (int r = 1; r <= recordings; ++r) {
                recording::SynthOptions o = base;
                o.noise = noise;
                o.r_width = width;
                o.seed = static_cast<uint32_t>(r);
                const auto synth = recording::make_synthetic(o);
                const std::string name = "s" + std::to_string(r);
                const std::string csv = recording::truth_csv(synth, name);
                const auto t = maps::parse_truth(csv, name);
                truth.insert(truth.end(), t.begin(), t.end());
                analyse(synth, name, tables);
            }
            for (auto& t : tables) t.fractional = true;
            std::string line = right_aligned(width > 0 ? fixed_text(width, 1) : std::string("sharp"), 5) +
                               right_aligned(fixed_text(noise, 0), 7);
            const maps::Score fit = maps::score_table(truth, tables[0]);
            line += right_aligned(std::to_string(fit.matched), 7) + right_aligned(fixed_text(100 * fit.sensitivity, 1), 7) +
                    right_aligned(fixed_text(100 * fit.ppv, 1), 7) + right_aligned(fixed_text(fit.all_int.mean_abs, 3), 9) +
                    right_aligned(fixed_text(fit.all_int.p95_abs, 3), 9);
            for (int half = 1; half <= MAX_HALF; ++half)
                line += right_aligned(fixed_text(maps::score_table(truth, tables[half]).all_frac.mean_abs, 3), 9);
            line += right_aligned(fixed_text(fit.all_frac.mean_abs, 3), 9) +
                    right_aligned(fixed_text(fit.all_frac.p95_abs, 3), 9) +
                    right_aligned(fixed_text(fit.all_int.mean_abs / fit.all_frac.mean_abs, 1), 9);
            std::puts(line.c_str());
        }
    return 0;
}
