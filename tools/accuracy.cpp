// accuracy: measures the activation times against the synthetic truth.
//   accuracy [--noise N,N,...] [--recordings K]
// For each noise level it generates K demo-like recordings with
// sub-millisecond timing, runs the analysis through the core as an
// operator would (first-four-second candidates, the earliest normal beat
// as the template, compute-all), and scores the beats with the scoring of
// `atmap score`: detection, integer error, and the fractional error of the
// least-squares parabola over 3, 5, 7 and 9 points (half width 1..4), so
// the estimator is chosen by measurement. Prints one line per noise level.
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

// One recording analysed: its table rows for each half width (index half - 1).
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
    for (int half = 1; half <= MAX_HALF; ++half) {
        auto rows = analysis::beat_records(state->recording, state->activation, name, half);
        tables[half - 1].beats.insert(tables[half - 1].beats.end(), rows.begin(), rows.end());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<double> noises = {0.0, 6.0, 20.0, 40.0, 60.0, 100.0};
    int recordings = 8;
    for (int a = 1; a + 1 < argc; a += 2) {
        const std::string_view arg = argv[a];
        std::string_view value = argv[a + 1];
        if (arg == "--noise") {
            noises.clear();
            while (!value.empty()) {
                double v = 0;
                const auto res = std::from_chars(value.data(), value.data() + value.size(), v);
                if (res.ec != std::errc()) break;
                noises.push_back(v);
                value.remove_prefix(static_cast<size_t>(res.ptr - value.data()));
                if (!value.empty()) value.remove_prefix(1);
            }
        } else if (arg == "--recordings") {
            std::from_chars(value.data(), value.data() + value.size(), recordings);
        } else {
            std::fputs("usage: accuracy [--noise N,N,...] [--recordings K]\n", stderr);
            return 2;
        }
    }
    if (argc % 2 == 0) {
        std::fputs("usage: accuracy [--noise N,N,...] [--recordings K]\n", stderr);
        return 2;
    }

    std::string header = "noise  beats  sens%   ppv%  int_mae  int_p95";
    for (int half = 1; half <= MAX_HALF; ++half) header += "  mae_" + std::to_string(2 * half + 1) + "pt";
    header += "  p95_" + std::to_string(2 * activation::FRACTIONAL_HALF_WIDTH + 1) + "pt\n";
    std::fputs(header.c_str(), stdout);
    for (double noise : noises) {
        std::vector<maps::TruthBeat> truth;
        std::vector<analysis::QualityTable> tables(MAX_HALF);
        for (int r = 1; r <= recordings; ++r) {
            recording::SynthOptions o;
            o.noise = noise;
            o.seed = static_cast<uint32_t>(r);
            o.fractional_timing = true;
            const auto synth = recording::make_synthetic(o);
            const std::string name = "s" + std::to_string(r);
            const std::string csv = recording::truth_csv(synth, name);
            const auto t = maps::parse_truth(csv, name);
            truth.insert(truth.end(), t.begin(), t.end());
            analyse(synth, name, tables);
        }
        for (auto& t : tables) t.fractional = true;
        std::string line = right_aligned(fixed_text(noise, 0), 5);
        for (int half = 1; half <= MAX_HALF; ++half) {
            const maps::Score s = maps::score_table(truth, tables[half - 1]);
            if (half == 1)
                line += right_aligned(std::to_string(s.matched), 7) + right_aligned(fixed_text(100 * s.sensitivity, 1), 7) +
                        right_aligned(fixed_text(100 * s.ppv, 1), 7) + right_aligned(fixed_text(s.all_int.mean_abs, 3), 9) +
                        right_aligned(fixed_text(s.all_int.p95_abs, 3), 9);
            line += right_aligned(fixed_text(s.all_frac.mean_abs, 3), 9);
        }
        line += right_aligned(fixed_text(maps::score_table(truth, tables[activation::FRACTIONAL_HALF_WIDTH - 1]).all_frac.p95_abs, 3), 9);
        std::puts(line.c_str());
    }
    return 0;
}
