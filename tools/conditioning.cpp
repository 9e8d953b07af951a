// conditioning: measures the repair of bad leads and the isoelectric level
// left by the baseline removal, on synthetic recordings of varied makes.
//   conditioning [--recordings K] [--varied-leads] [--level-only] [--rate BPM]
// Repair, leave one out: every lead but the display leads is in turn taken
// as bad and rebuilt from the 63 others (what --repair does for a bad
// lead, on the default grid); the rebuilt recording is analysed as the
// original was, and each lead's activation time is compared with its own
// measured time in the original (beats matched by time; leads unflagged in
// both). --level-only leaves it out.
// Isoelectric level: the mean of each lead's samples 100..75 ms before each
// normal beat (the PR segment of the synthetic complexes), on the recording
// as made, with the high-pass and the running medians' level (--baseline
// without its beat-by-beat stage, as it was before it) and with the whole
// of --baseline; first with a drift of 500 units
// at 0.3 Hz ("fixed"), then on recordings varied further ("varied": heart
// rate 50..110 a minute or --rate, drift 0..600 units at 0.1..0.5 Hz,
// wander 0..100, ectopic beats or none), and those with hum of 0..150
// units at 50 Hz added and --mains 50 ("with hum": the notch's own ringing
// about each complex shows there). On those also the fractional
// activation times against the truth (mean absolute error, ms), clean (no
// drift nor hum, not conditioned) and with drift and hum under --baseline
// --mains 50 with and without the beat-by-beat stage. Prints one line per
// recording and the totals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analyse.hpp"
#include "common/numbers.hpp"
#include "common/state.hpp"
#include "conditioning/condition.hpp"
#include "conditioning/repair.hpp"
#include "recording/load.hpp"
#include "recording/synthetic.hpp"

namespace {

using namespace atmap;

constexpr int DISPLAY[] = {13, 23, 37};
constexpr int PR_FROM = -100, PR_TO = -75;  // ms from the beat's centre

bool display_lead(int lead) { return std::find(std::begin(DISPLAY), std::end(DISPLAY), lead) != std::end(DISPLAY); }

std::vector<analysis::BeatRecord> analyse(const RecordingState& rec, const recording::SyntheticRecording& synth) {
    analysis::Settings settings;
    for (size_t b = 0; b < synth.beat_times.size(); ++b)
        if (!synth.ectopic[b]) settings.template_clicks.push_back(synth.beat_times[b]);
    try {
        return analysis::analyse(rec, settings).beats;
    } catch (const analysis::AnalysisError&) {
        return {};
    }
}

// The recording with every lead but the display leads rebuilt from the others.
std::unique_ptr<RecordingState> left_out(const RecordingState& rec) {
    auto out = std::make_unique<RecordingState>(rec);
    auto work = std::make_unique<RecordingState>();
    for (int lead = 1; lead <= LEADS; ++lead) {
        if (display_lead(lead)) continue;
        *work = rec;
        conditioning::BadLeads bad{};
        bad[lead - 1] = conditioning::BadCause::Flat;
        conditioning::repair(*work, bad, conditioning::grid_places());
        for (int row = 1; row <= RECORDED_ROWS; ++row)
            out->SAMPLES(lead + LEAD_CHANNEL_OFFSET, row) = work->SAMPLES(lead + LEAD_CHANNEL_OFFSET, row);
    }
    return out;
}

struct Errors {
    std::vector<double> abs;
    void add(double v) { abs.push_back(std::abs(v)); }
    double mean() const {
        double s = 0.0;
        for (const double v : abs) s += v;
        return abs.empty() ? NAN : s / static_cast<double>(abs.size());
    }
    double max() const { return abs.empty() ? NAN : *std::max_element(abs.begin(), abs.end()); }
    double p95() const {
        if (abs.empty()) return NAN;
        std::vector<double> v = abs;
        std::sort(v.begin(), v.end());
        return v[static_cast<size_t>(0.95 * static_cast<double>(v.size() - 1))];
    }
};

void repair_errors(const std::vector<analysis::BeatRecord>& a, const std::vector<analysis::BeatRecord>& b, Errors& e) {
    for (const analysis::BeatRecord& x : a) {
        const auto y = std::find_if(b.begin(), b.end(), [&](const analysis::BeatRecord& r) { return r.time_ms == x.time_ms; });
        if (y == b.end()) continue;
        for (int lead = 1; lead <= LEADS; ++lead) {
            if (display_lead(lead)) continue;
            const auto tx = x.map_time(lead), ty = y->map_time(lead);
            if (tx && ty) e.add(*ty - *tx);
        }
    }
}

void isoelectric(const RecordingState& rec, const recording::SyntheticRecording& synth, Errors& e) {
    for (size_t b = 0; b < synth.beat_times.size(); ++b) {
        if (synth.ectopic[b]) continue;
        const auto centre = static_cast<int>(std::lround(synth.exact_times[b]));
        if (centre + PR_FROM < 1) continue;
        for (int lead = 1; lead <= LEADS; ++lead) {
            double sum = 0.0;
            for (int row = centre + PR_FROM; row < centre + PR_TO; ++row) sum += rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row);
            e.add(sum / (PR_TO - PR_FROM));
        }
    }
}

std::unique_ptr<RecordingState> loaded(const recording::SyntheticRecording& synth) {
    auto rec = std::make_unique<RecordingState>();
    std::memcpy(rec->RAW_BYTES, synth.bytes.data(), RECORDING_BYTES);
    recording::CONVERT_RECORDING(*rec);
    return rec;
}

// The isoelectric level of a recording as made, with the medians' level
// and with the whole baseline removal.
struct Levels {
    Errors raw, medians, levelled;
    void add(const Levels& o) {
        for (auto [to, from] : {std::pair{&raw, &o.raw}, {&medians, &o.medians}, {&levelled, &o.levelled}})
            to->abs.insert(to->abs.end(), from->abs.begin(), from->abs.end());
    }
};

Levels levels(const recording::SyntheticRecording& synth, int mains) {
    Levels out;
    const auto raw = loaded(synth);
    isoelectric(*raw, synth, out.raw);
    for (const bool beat_level : {false, true}) {
        auto rec = std::make_unique<RecordingState>(*raw);
        conditioning::Options o;
        o.baseline = true;
        o.mains = mains;
        o.beat_level = beat_level;
        conditioning::condition(*rec, o);
        isoelectric(*rec, synth, beat_level ? out.levelled : out.medians);
    }
    return out;
}

// Fractional activation times against the truth: each analysed beat taken
// by the nearest true beat within 75 ms (as `atmap score` pairs them),
// unflagged leads of normal beats only.
void activation_errors(const recording::SyntheticRecording& synth, const conditioning::Options& conditioning,
                       Errors& e, size_t& found) {
    const auto rec = loaded(synth);
    analysis::Settings settings;  // the automatic template, as the batch run
    settings.conditioning = conditioning;
    std::vector<analysis::BeatRecord> beats;
    try {
        beats = analysis::analyse(*rec, settings).beats;
    } catch (const analysis::AnalysisError&) {
    }
    std::vector<bool> taken(synth.exact_times.size(), false);
    for (const analysis::BeatRecord& b : beats) {
        size_t nearest = taken.size();
        for (size_t t = 0; t < taken.size(); ++t) {
            const double d = std::abs(synth.exact_times[t] - b.time_ms);
            if (d <= 75.0 && !taken[t] && (nearest == taken.size() || d < std::abs(synth.exact_times[nearest] - b.time_ms)))
                nearest = t;
        }
        if (nearest == taken.size()) continue;
        taken[nearest] = true;
        if (synth.ectopic[nearest]) continue;
        ++found;
        for (int lead = 1; lead <= LEADS; ++lead)
            if (b.flags[lead - 1] == analysis::LeadFlag::None && b.atf[lead - 1])
                e.add(b.time_ms + b.reference_ms + *b.atf[lead - 1] - synth.exact_times[nearest] - synth.exact_delay[lead - 1]);
    }
}

size_t normal_beats(const recording::SyntheticRecording& synth) {
    return static_cast<size_t>(std::count(synth.ectopic.begin(), synth.ectopic.end(), false));
}

void print_levels(const char* name, const Levels& l) {
    std::printf("%-10s %8zu  %7.1f %7.1f %7.1f   %6.2f %6.2f %6.1f   %6.2f %6.2f %6.1f\n", name, l.raw.abs.size(),
                l.raw.mean(), l.raw.p95(), l.raw.max(), l.medians.mean(), l.medians.p95(), l.medians.max(),
                l.levelled.mean(), l.levelled.p95(), l.levelled.max());
}

}  // namespace

int main(int argc, char** argv) {
    int recordings = 8;
    bool varied = false, level_only = false;
    double rate = 0.0;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--varied-leads") varied = true;
        else if (arg == "--level-only") level_only = true;
        else if (arg == "--recordings" && a + 1 < argc) recordings = std::max(1, std::atoi(argv[++a]));
        else if (arg == "--rate" && a + 1 < argc) rate = std::atof(argv[++a]);
        else {
            std::fputs("usage: conditioning [--recordings K] [--varied-leads] [--level-only] [--rate BPM]\n", stderr);
            return 2;
        }
    }
    std::puts("isoelectric level, units: raw, medians (without the beat-by-beat stage), whole --baseline");
    std::puts("seed  noise  width  ampl   rate  drift    hz  hum  ecto  repair_n  repair_mae  repair_p95  "
              "fixed: raw  med  med95  level  level95   varied: raw  med  med95  level  level95  hum95   "
              "at_mae: clean  med  level  (beats)");
    Errors all_repair, all_at_clean, all_at_medians, all_at_levelled;
    Levels all_fixed, all_varied, all_hum;
    size_t all_normal = 0, all_found[3] = {0, 0, 0};
    for (int r = 1; r <= recordings; ++r) {
        // Each recording its own make: noise 2..15, sharp or broad complexes, amplitude 0.6..1.4.
        recording::SynthOptions o;
        o.seed = static_cast<uint32_t>(300 + r);
        o.fractional_timing = true;
        o.varied_leads = varied;
        o.noise = 2.0 + 13.0 * ((r * 37) % 11) / 10.0;
        o.r_width = r % 3 == 0 ? 0.0 : 2.0 + ((r * 5) % 9);
        o.amplitude = 0.6 + 0.8 * ((r * 3) % 7) / 6.0;
        Errors repair;
        if (!level_only) {
            const auto clean = recording::make_synthetic(o);
            const auto rec = loaded(clean);
            repair_errors(analyse(*rec, clean), analyse(*left_out(*rec), clean), repair);
        }

        recording::SynthOptions fixed = o;
        fixed.drift = 500.0;
        fixed.drift_hz = 0.3;
        const Levels at_fixed = levels(recording::make_synthetic(fixed), 0);

        // Varied further: rate, drift, wander, ectopic beats, hum.
        recording::SynthOptions v = o;
        v.rate_bpm = rate > 0.0 ? rate : 50.0 + 60.0 * ((r * 7) % 13) / 12.0;
        v.wander = 100.0 * ((r * 4) % 5) / 4.0;
        v.ectopic_every = r % 4 == 1 ? 0 : 5 + r % 7;
        const auto clean = recording::make_synthetic(v);
        v.drift = 600.0 * ((r * 5) % 7) / 6.0;
        v.drift_hz = 0.1 + 0.4 * ((r * 3) % 5) / 4.0;
        const Levels at_varied = levels(recording::make_synthetic(v), 0);
        v.hum = 150.0 * ((r * 2) % 4) / 3.0;
        const auto drifting = recording::make_synthetic(v);
        const Levels at_hum = levels(drifting, 50);
        Errors at_clean, at_medians, at_levelled;
        size_t found[3] = {0, 0, 0};
        activation_errors(clean, {}, at_clean, found[0]);
        activation_errors(drifting, {true, 50, false}, at_medians, found[1]);
        activation_errors(drifting, {true, 50, true}, at_levelled, found[2]);
        const size_t normal = normal_beats(clean);

        std::printf("%4u  %5.1f  %5.1f  %4.2f  %5.1f  %5.0f  %4.2f  %3.0f  %4d  %8zu  %10.3f  %10.3f  "
                    "%10.1f %5.2f %7.2f %6.2f %8.2f   %11.1f %5.2f %7.2f %6.2f %8.2f %6.2f   %13.3f %5.3f %6.3f  (%zu %zu %zu of %zu)\n",
                    o.seed, o.noise, o.r_width, o.amplitude, v.rate_bpm, v.drift, v.drift_hz, v.hum, v.ectopic_every,
                    repair.abs.size(), repair.mean(), repair.p95(), at_fixed.raw.mean(), at_fixed.medians.mean(),
                    at_fixed.medians.p95(), at_fixed.levelled.mean(), at_fixed.levelled.p95(), at_varied.raw.mean(),
                    at_varied.medians.mean(), at_varied.medians.p95(), at_varied.levelled.mean(),
                    at_varied.levelled.p95(), at_hum.levelled.p95(), at_clean.mean(), at_medians.mean(), at_levelled.mean(), found[0],
                    found[1], found[2], normal);
        all_repair.abs.insert(all_repair.abs.end(), repair.abs.begin(), repair.abs.end());
        all_fixed.add(at_fixed);
        all_varied.add(at_varied);
        all_hum.add(at_hum);
        for (auto [to, from] : {std::pair{&all_at_clean, &at_clean}, {&all_at_medians, &at_medians}, {&all_at_levelled, &at_levelled}})
            to->abs.insert(to->abs.end(), from->abs.begin(), from->abs.end());
        all_normal += normal;
        for (int k = 0; k < 3; ++k) all_found[k] += found[k];
    }
    std::printf("repair, leave one out: %zu lead-beats, mae %.3f ms, p95 %.3f ms\n", all_repair.abs.size(),
                all_repair.mean(), all_repair.p95());
    std::puts("level      lead-beats      raw: mean  p95  max   medians: mean  p95  max   whole: mean  p95  max");
    print_levels("fixed", all_fixed);
    print_levels("varied", all_varied);
    print_levels("with hum", all_hum);
    std::printf("activation mae (ms), varied: clean %.3f (%zu of %zu beats), medians %.3f (%zu), whole %.3f (%zu)\n",
                all_at_clean.mean(), all_found[0], all_normal, all_at_medians.mean(), all_found[1],
                all_at_levelled.mean(), all_found[2]);
    return 0;
}
