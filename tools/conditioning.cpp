// conditioning: measures the repair of bad leads and the isoelectric level
// left by the baseline removal, on synthetic recordings of varied makes.
//   conditioning [--recordings K] [--varied-leads]
// Repair, leave one out: every lead but the display leads is in turn taken
// as bad and rebuilt from the 63 others (what --repair does for a bad
// lead, on the default grid); the rebuilt recording is analysed as the
// original was, and each lead's activation time is compared with its own
// measured time in the original (beats matched by time; leads unflagged in
// both). Isoelectric level: the mean of each lead's samples 100..75 ms
// before each normal beat (the PR segment of the synthetic complexes),
// on the recording as made (drift of 500 units at 0.3 Hz) and after the
// baseline removal. Prints one line per recording and the totals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

}  // namespace

int main(int argc, char** argv) {
    int recordings = 8;
    bool varied = false;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--varied-leads") varied = true;
        else if (arg == "--recordings" && a + 1 < argc) recordings = std::max(1, std::atoi(argv[++a]));
        else {
            std::fputs("usage: conditioning [--recordings K] [--varied-leads]\n", stderr);
            return 2;
        }
    }
    std::puts("seed  noise  width  ampl  repair_n  repair_mae  repair_p95  iso_raw_mae  iso_baseline_mae  iso_baseline_p95");
    Errors all_repair, all_raw, all_iso;
    for (int r = 1; r <= recordings; ++r) {
        // Each recording its own make: noise 2..15, sharp or broad complexes, amplitude 0.6..1.4.
        recording::SynthOptions o;
        o.seed = static_cast<uint32_t>(300 + r);
        o.fractional_timing = true;
        o.varied_leads = varied;
        o.noise = 2.0 + 13.0 * ((r * 37) % 11) / 10.0;
        o.r_width = r % 3 == 0 ? 0.0 : 2.0 + ((r * 5) % 9);
        o.amplitude = 0.6 + 0.8 * ((r * 3) % 7) / 6.0;
        const auto clean = recording::make_synthetic(o);
        const auto rec = loaded(clean);
        Errors repair;
        repair_errors(analyse(*rec, clean), analyse(*left_out(*rec), clean), repair);

        o.drift = 500.0;
        o.drift_hz = 0.3;
        const auto drifting = recording::make_synthetic(o);
        const auto raw = loaded(drifting);
        Errors iso_raw, iso;
        isoelectric(*raw, drifting, iso_raw);
        conditioning::Options baseline;
        baseline.baseline = true;
        conditioning::condition(*raw, baseline);
        isoelectric(*raw, drifting, iso);

        std::printf("%4u  %5.1f  %5.1f  %4.2f  %8zu  %10.3f  %10.3f  %11.1f  %16.2f  %16.2f\n", o.seed, o.noise,
                    o.r_width, o.amplitude, repair.abs.size(), repair.mean(), repair.p95(), iso_raw.mean(), iso.mean(),
                    iso.p95());
        all_repair.abs.insert(all_repair.abs.end(), repair.abs.begin(), repair.abs.end());
        all_raw.abs.insert(all_raw.abs.end(), iso_raw.abs.begin(), iso_raw.abs.end());
        all_iso.abs.insert(all_iso.abs.end(), iso.abs.begin(), iso.abs.end());
    }
    std::printf("all                       %8zu  %10.3f  %10.3f  %11.1f  %16.2f  %16.2f\n", all_repair.abs.size(),
                all_repair.mean(), all_repair.p95(), all_raw.mean(), all_iso.mean(), all_iso.p95());
    return 0;
}
