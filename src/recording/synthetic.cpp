// The synthetic recording generator. Every wave is a closed-form function
// of the time since its beat, summed per channel in double and rounded
// once to 16 bits. The random parts (RR jitter, lead amplitudes and
// delays, noise) come from one std::mt19937 stream, whose sequence the
// standard fixes, so a seed gives the same bytes on every platform.
#include "recording/synthetic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "activation/fiducials.hpp"
#include "common/constants.hpp"
#include "common/csv.hpp"
#include "common/numbers.hpp"
#include "platform/whole_files.hpp"

namespace atmap::recording {

namespace {

constexpr double QRS_WIDTH = 2.5;        // ms, steepness of the downstroke
constexpr double QRS_ENVELOPE = 14.0;    // ms, extent of the R and S lobes
constexpr double ECTOPIC_WIDTH = 5.0;    // ms
constexpr double ECTOPIC_ENVELOPE = 30.0;  // ms
constexpr double ECTOPIC_GAIN = 1.2;     // QRS amplitude of an ectopic beat, relative to a normal one
constexpr double ECTOPIC_PREMATURITY = 0.62;  // coupling interval, fraction of the RR interval
constexpr int WAVE_BEFORE = 300;         // ms of a beat's waves before its time
constexpr int WAVE_AFTER = 520;          // ms after it
constexpr int LAST_BEAT = RECORDED_ROWS - 300;
constexpr uint32_t FRACTION_STREAM = 0x9E3779B9u;  // seed offset of the delay fractions' own stream
constexpr uint32_t LEAD_STREAM = 0x7F4A7C15u;      // seed offset of the varied leads' own stream
constexpr double S_GAIN = 0.45;                    // S wave of a broad complex, relative to its R wave
constexpr double S_WIDTH = 0.7;                    // its standard deviation, relative to the R wave's
constexpr uint32_t RECOVERY_STREAM = 0x85EBCA6Bu;  // seed offset of the T waves' own stream
constexpr uint32_t VARIED_T_STREAM = 0xC2B2AE35u;  // seed offset of the varied T waves' stream
constexpr double RECOVERY_PER_RR = 0.15;           // ms of recovery per ms of the preceding RR's excess, varied T waves
constexpr double RECOVERY_JITTER = 4.0;            // ms, a varied T wave's own shift per beat, at most
constexpr double FIDUCIAL_STEP = 0.05;             // ms, grid of the fiducials' truth
constexpr double T_CLEAR = 80.0;                   // ms after a lead's activation before its varied T wave rises
constexpr uint32_t INTERFERENCE_STREAM = 0x2545F491u;  // seed offset of the drift's and hum's phases
constexpr uint32_t BAD_STREAM = 0x5851F42Du;           // seed offset of the planted leads' noise
constexpr double BAD_NOISE_GAIN = 10.0;                // a noisy lead's noise, times the recording's
constexpr double MIN_BAD_NOISE = 60.0;                 // ... and at least this
constexpr double MIN_BAD_HUM = 100.0;                  // a hum-only lead's hum at least this
constexpr double SATURATION_OFFSET = 33200.0;          // a saturated lead's shift: only QRS troughs below the limit show
constexpr uint32_t TORSO_STREAM = 0x27D4EB2Fu;         // seed offset of the torso's fields
constexpr double TORSO_SPAN = 0.55 * std::numbers::pi; // rad either side of the angle field's middle
constexpr double TORSO_MIDDLE = 0.1 * std::numbers::pi;  // rad: that middle drawn within +-this of the RS complex
constexpr double TORSO_BEND = 0.6;                     // the field's curvature across its direction, at most
constexpr double TORSO_JITTER = 0.08;                  // a lead's own amplitude, +-this fraction of the field's
constexpr double TORSO_SPREAD = 3.5;                   // grid steps, the amplitude field's reach
constexpr double SHARP_LOBE = 6.0;                     // ms, the single lobe mixed into the classic complex
constexpr double BROAD_LOBE = 1.3;                     // ... into a broad one, relative to its R wave's width
constexpr double TORSO_T = 0.3;                        // the default T wave's gain at most, as without the torso

class Random {
public:
    explicit Random(uint32_t seed) : gen_(seed) {}
    double uniform() { return static_cast<double>(gen_() >> 8) * (1.0 / 16777216.0); }  // [0, 1)
    // Sum of four uniforms, scaled to unit variance: close enough to Gaussian.
    double normal() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::numbers::sqrt3; }

private:
    std::mt19937 gen_;
};

double gauss(double x, double sigma) { return std::exp(-0.5 * (x / sigma) * (x / sigma)); }

// Odd around 0, so its steepest fall lies exactly at 0 on integer samples.
double normal_qrs(double tau) {
    return -std::tanh(tau / QRS_WIDTH) * std::exp(-(tau / QRS_ENVELOPE) * (tau / QRS_ENVELOPE));
}

// R wave then S wave, centred so the downstroke lies near 0 (not exactly:
// the complex is not odd, see steepest_fall).
double broad_qrs(double tau, double w) { return gauss(tau + w, w) - S_GAIN * gauss(tau - 0.9 * w, S_WIDTH * w); }

// The normal QRS of a lead: the classic sharp complex or a broad one.
double normal_shape(const SynthOptions& o, double tau) {
    return o.r_width > 0.0 ? broad_qrs(tau, o.r_width) : normal_qrs(tau);
}

// The single lobe that a torso's leads mix with their complex: as wide as
// the complex, at its centre of mass.
double lobe(const SynthOptions& o, double centre, double tau) {
    return gauss(tau - centre, o.r_width > 0.0 ? BROAD_LOBE * o.r_width : SHARP_LOBE);
}

// Where |complex| has its centre of mass, ms from its centre: the leads'
// mixes then all sit where the complex alone would, whatever their share
// of the lobe (a broad complex's R wave is larger than its S wave).
double mass_centre(const SynthOptions& o) {
    const double w = o.r_width > 0.0 ? o.r_width : QRS_ENVELOPE;
    double sum = 0.0, moment = 0.0;
    for (double tau = -5.0 * w; tau <= 5.0 * w; tau += 0.05) {
        sum += std::abs(normal_shape(o, tau));
        moment += tau * std::abs(normal_shape(o, tau));
    }
    return moment / sum;
}

// A torso lead's QRS: the dipole turns through the complex, so a lead that
// it faces at the middle sees the RS complex, one it faces early or late a
// single lobe (upright or inverted).
double torso_qrs(const SynthOptions& o, const SyntheticRecording& out, double angle, double tau) {
    return std::cos(angle) * normal_shape(o, tau) + std::sin(angle) * lobe(o, out.qrs_centre, tau);
}

// Where sign x shape(tau) falls fastest, from its centre: a scan of its
// slope over +-5 w, then a golden section search around the steepest sample.
template <typename Shape>
double steepest_fall_of(const Shape& shape, double w, double sign) {
    const auto slope = [&](double tau) {
        constexpr double h = 1e-5;
        return sign * (shape(tau + h) - shape(tau - h)) / (2.0 * h);
    };
    const double step = w / 100.0;
    double best = -5.0 * w;
    for (double tau = best; tau <= 5.0 * w; tau += step)
        if (slope(tau) < slope(best)) best = tau;
    double lo = best - step, hi = best + step;
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 60; ++i) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (slope(a) < slope(b)) hi = b;
        else lo = a;
    }
    return (lo + hi) / 2.0;
}

double steepest_fall(const SynthOptions& o, double sign) {
    return steepest_fall_of([&](double tau) { return normal_shape(o, tau); }, o.r_width > 0.0 ? o.r_width : QRS_WIDTH, sign);
}

double ectopic_qrs(double tau) {
    return ECTOPIC_GAIN * std::tanh(tau / ECTOPIC_WIDTH) *
           std::exp(-(tau / ECTOPIC_ENVELOPE) * (tau / ECTOPIC_ENVELOPE));
}

// Value k of a recording (channel-fastest) as its two big-endian bytes.
void put_value(std::vector<uint8_t>& bytes, size_t k, int16_t value) {
    const auto u = static_cast<uint16_t>(value);
    bytes[2 * k] = static_cast<uint8_t>(u >> 8);
    bytes[2 * k + 1] = static_cast<uint8_t>(u & 0xFF);
}

size_t value_index(int channel, int row) {
    return static_cast<size_t>(row - 1) * CHANNELS + static_cast<size_t>(channel - 1);
}

// A smooth field over the grid, one value per lead within
// middle +- TORSO_SPAN: mostly a slope along a direction of its own, bent
// across it, scaled so that the grid's ends reach the span's.
std::array<double, 64> torso_field(Random& r, double middle) {
    const double direction = 2.0 * std::numbers::pi * r.uniform();
    const double bend = TORSO_BEND * (2.0 * r.uniform() - 1.0);
    std::array<double, 64> f{};
    for (int j = 0; j < LEADS; ++j) {
        const double u = j % 8 - 3.5, v = j / 8 - 3.5;
        const double along = u * std::cos(direction) + v * std::sin(direction);
        const double across = -u * std::sin(direction) + v * std::cos(direction);
        f[static_cast<size_t>(j)] = along + bend * across * across / 3.5;
    }
    const auto [lo, hi] = std::minmax_element(f.begin(), f.end());
    const double low = *lo, range = *hi - *lo;
    for (double& x : f) x = middle + TORSO_SPAN * (2.0 * (x - low) / range - 1.0);
    return f;
}

// The torso's fields, from a stream of their own: the QRS's angle, the
// amplitude (a broad hump, highest nearest the heart), the T wave's and the
// ectopic complex's gains, and where each lead's complex falls fastest.
void draw_torso(const SynthOptions& o, SyntheticRecording& out) {
    Random r(o.seed + TORSO_STREAM);
    out.qrs_centre = mass_centre(o);
    out.qrs_angle = torso_field(r, TORSO_MIDDLE * (2.0 * r.uniform() - 1.0));
    const std::array<double, 64> t = torso_field(r, TORSO_MIDDLE * (2.0 * r.uniform() - 1.0));
    const std::array<double, 64> ectopic = torso_field(r, 0.0);
    const double cu = 7.0 * r.uniform() - 3.5, cv = 7.0 * r.uniform() - 3.5;
    const double w = o.r_width > 0.0 ? std::max(o.r_width, BROAD_LOBE * o.r_width) : SHARP_LOBE;
    for (int j = 0; j < LEADS; ++j) {
        const auto i = static_cast<size_t>(j);
        const double du = j % 8 - 3.5 - cu, dv = j / 8 - 3.5 - cv;
        const double hump = std::exp(-(du * du + dv * dv) / (2.0 * TORSO_SPREAD * TORSO_SPREAD));
        out.amplitude[i] = o.amplitude * (500.0 + 1000.0 * hump) * (1.0 + TORSO_JITTER * (2.0 * r.uniform() - 1.0));
        out.t_gain[i] = TORSO_T * std::cos(t[i]);
        out.ectopic_gain[i] = std::cos(ectopic[i]);
        out.qrs_fall[i] = steepest_fall_of([&](double tau) { return torso_qrs(o, out, out.qrs_angle[i], tau); }, w, 1.0);
    }
}

// The activation spreads across the 8 x 8 grid of leads from one corner.
void draw_leads(const SynthOptions& o, Random& rnd, SyntheticRecording& out) {
    for (int j = 0; j < LEADS; ++j) {
        const int x = j % 8;
        const int y = j / 8;
        out.delay[j] = -28 + 5 * x + 3 * y + static_cast<int32_t>(rnd.uniform() * 5.0) - 2;
        out.amplitude[j] = o.amplitude * (700.0 + 900.0 * rnd.uniform());
    }
    if (o.torso) draw_torso(o, out);
    // The fractions come from a stream of their own, so the main stream and
    // hence every other part of the recording stay as without them.
    Random fractions(o.seed + FRACTION_STREAM);
    for (int j = 0; j < LEADS; ++j)
        out.exact_delay[j] = out.delay[j] + (o.fractional_timing ? fractions.uniform() - 0.5 : 0.0);
    if (!o.recovery && !o.varied_t) return;
    // Activation-recovery intervals shorten where activation is late, as
    // they do in hearts; a quarter of the T waves are inverted.
    out.recovery = true;
    Random t_waves(o.seed + (o.varied_t ? VARIED_T_STREAM : RECOVERY_STREAM));
    for (int j = 0; j < LEADS; ++j) {
        const double ari = 240.0 - 0.4 * out.exact_delay[j] + 40.0 * (t_waves.uniform() - 0.5);
        out.recovery_delay[j] = out.exact_delay[j] + ari;
        if (o.varied_t) {
            // The rising limb; the other limb steeper (an upright T wave falls
            // faster than it rises) or broader (an inverted one's descent),
            // but never so broad that the T wave reaches back into the QRS.
            const double w = 25.0 + 45.0 * t_waves.uniform();
            // On a torso the T waves' polarity is the field's.
            const bool drawn_inverted = t_waves.uniform() < 1.0 / 3.0;
            const bool inverted = o.torso ? out.t_gain[j] < 0.0 : drawn_inverted;
            const double other = w * (inverted ? 0.6 + 0.7 * t_waves.uniform() : 0.5 + 0.5 * t_waves.uniform());
            const double extremum = ari + (inverted ? -w : w);  // ms after the lead's activation
            out.t_width[j] = w;
            out.t_width_after[j] = inverted ? std::min(other, (extremum - T_CLEAR) / 2.5) : other;
            out.t_amplitude[j] = out.amplitude[j] * (0.1 + 0.4 * t_waves.uniform()) * (inverted ? -1.0 : 1.0);
            continue;
        }
        out.t_width[j] = 30.0 + 30.0 * t_waves.uniform();
        out.t_width_after[j] = out.t_width[j];
        out.t_amplitude[j] = out.amplitude[j] * (0.2 + 0.25 * t_waves.uniform());
        const bool drawn_inverted = t_waves.uniform() < 0.25;
        if (o.torso ? out.t_gain[j] < 0.0 : drawn_inverted) out.t_amplitude[j] = -out.t_amplitude[j];
    }
}

// Each beat's recovery shifts (varied T waves only; zero otherwise): the
// preceding RR interval's excess over the mean, and a jitter of its own.
void shift_recoveries(const SynthOptions& o, SyntheticRecording& out) {
    if (!out.recovery) return;
    out.recovery_shift.assign(out.beat_times.size(), {});
    if (!o.varied_t) return;
    Random r(o.seed + VARIED_T_STREAM + 1u);
    const double rr = 60000.0 / o.rate_bpm;
    for (size_t b = 0; b < out.beat_times.size(); ++b) {
        const double excess = b > 0 ? out.exact_times[b] - out.exact_times[b - 1] - rr : 0.0;
        for (int j = 0; j < LEADS; ++j)
            out.recovery_shift[b][static_cast<size_t>(j)] =
                RECOVERY_PER_RR * excess + RECOVERY_JITTER * (2.0 * r.uniform() - 1.0);
    }
}

// The lead's own T wave in beat b at `since` ms after the beat: a Gaussian
// (its two limbs as wide as each other, or not) whose steepest rise is at
// the lead's recovery instant: one rising-limb width before its peak
// (upright) or after its trough (inverted).
double own_t_wave(const SyntheticRecording& out, size_t b, int j, double since) {
    const double w = out.t_width[j], a = out.t_amplitude[j];
    const double rt = out.recovery_delay[j] + out.recovery_shift[b][static_cast<size_t>(j)];
    const double peak = rt + (a > 0.0 ? w : -w);
    const bool rising = a > 0.0 ? since < peak : since > peak;
    return a * gauss(since - peak, rising ? w : out.t_width_after[j]);
}

// The varied leads' amplitudes and polarities, from a stream of their own.
void vary_leads(const SynthOptions& o, SyntheticRecording& out) {
    if (!o.varied_leads || o.torso) return;
    Random leads(o.seed + LEAD_STREAM);
    for (int j = 0; j < LEADS; ++j) {
        const double size = 500.0 + 1000.0 * leads.uniform();
        // The classic complex is odd: inverted, it would fall as steeply
        // before its centre as after, and have no one activation.
        const bool inverted = leads.uniform() < 1.0 / 3.0 && o.r_width > 0.0;
        out.amplitude[j] = o.amplitude * (inverted ? -size : size);
    }
}

// Where a broad complex (upright or inverted) falls fastest from its
// centre; the classic one falls fastest at its centre exactly.
bool shifted_falls(const SynthOptions& o) { return o.r_width > 0.0 || o.torso; }

// Lead j's QRS and where it falls fastest from its centre.
double lead_qrs(const SynthOptions& o, const SyntheticRecording& out, int j, double tau) {
    return o.torso ? torso_qrs(o, out, out.qrs_angle[static_cast<size_t>(j)], tau) : normal_shape(o, tau);
}

double fall_of(const SynthOptions& o, const SyntheticRecording& out, int j) {
    if (o.torso) return out.qrs_fall[static_cast<size_t>(j)];
    return shifted_falls(o) ? steepest_fall(o, out.amplitude[static_cast<size_t>(j)] < 0.0 ? -1.0 : 1.0) : 0.0;
}

void place_downstrokes(const SynthOptions& o, SyntheticRecording& out) {
    if (!shifted_falls(o)) return;
    for (int j = 0; j < LEADS; ++j) out.exact_delay[j] += fall_of(o, out, j);
}

// Each channel's baseline: the classic one slow sine, or with varied leads
// its own amplitude and frequency.
void draw_wander(const SynthOptions& o, int channel, double phase, std::vector<double>& signal) {
    double amplitude = o.wander, period = 3700.0;
    if (o.varied_leads) {
        Random r(o.seed + LEAD_STREAM + static_cast<uint32_t>(channel));
        amplitude *= 0.4 + 0.6 * r.uniform();
        period = 1000.0 / (0.15 + 0.25 * r.uniform());
    }
    for (int row = 1; row <= RECORDED_ROWS; ++row)
        signal[row - 1] = amplitude * std::sin(2.0 * std::numbers::pi * row / period + phase);
}

// Beat times: a jittered sinus rhythm; an ectopic beat comes early and
// is followed by a compensatory pause.
void draw_beats(const SynthOptions& o, Random& rnd, SyntheticRecording& out) {
    const double rr = 60000.0 / o.rate_bpm;
    double t = o.first_beat;
    int index = 0;
    while (t <= LAST_BEAT) {
        ++index;
        const bool ectopic = o.ectopic_every > 0 && index % o.ectopic_every == 0 && !out.beat_times.empty();
        double at = t;
        if (ectopic) at = out.beat_times.back() + ECTOPIC_PREMATURITY * rr;
        if (at > LAST_BEAT) break;
        out.beat_times.push_back(static_cast<int32_t>(std::lround(at)));
        out.exact_times.push_back(o.fractional_timing ? at : out.beat_times.back());
        out.ectopic.push_back(ectopic);
        t += rr * (1.0 + o.rate_variability * (2.0 * rnd.uniform() - 1.0));
    }
}

double hum_phase(const SynthOptions& o) { return 2.0 * std::numbers::pi * Random(o.seed + INTERFERENCE_STREAM).uniform(); }

// Drift and hum on one channel, from their own stream so that the rest of
// the recording stays as without them.
void add_interference(const SynthOptions& o, int channel, std::vector<double>& signal) {
    if (o.drift == 0.0 && o.hum == 0.0) return;
    Random r(o.seed + INTERFERENCE_STREAM + static_cast<uint32_t>(channel));
    const double drift_phase = 2.0 * std::numbers::pi * r.uniform();
    const double mains_phase = hum_phase(o);
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        const double t = row / 1000.0;
        signal[row - 1] += o.drift * std::sin(2.0 * std::numbers::pi * o.drift_hz * t + drift_phase) +
                           o.hum * std::sin(2.0 * std::numbers::pi * o.hum_hz * t + mains_phase);
    }
}

// One channel's rows: wander, the waves of every beat, the artefact, then
// noise and rounding to 16 bits, written into the recording's bytes.
void draw_channel(const SynthOptions& o, Random& rnd, int channel, std::vector<double>& signal,
                  SyntheticRecording& out) {
    const int lead = channel - LEAD_CHANNEL_OFFSET;  // < 1 for the eight unused channels
    const double a = lead >= 1 ? out.amplitude[lead - 1] : 0.0;
    const int delay = lead >= 1 ? out.delay[lead - 1] : 0;
    const double exact_delay = lead >= 1 ? out.exact_delay[lead - 1] : 0.0;
    const double phase = 2.0 * std::numbers::pi * rnd.uniform();
    const double fall = lead >= 1 ? fall_of(o, out, lead - 1) : 0.0;  // the wave's centre is this far before exact_delay
    const double ectopic_gain = o.torso && lead >= 1 ? out.ectopic_gain[lead - 1] : 1.0;
    const double t_gain = o.torso && lead >= 1 ? out.t_gain[lead - 1] : 0.3;
    draw_wander(o, channel, phase, signal);

    for (size_t b = 0; b < out.beat_times.size() && a != 0.0; ++b) {
        const int beat = out.beat_times[b];
        const double gain = 1.0 + o.breathing * std::sin(2.0 * std::numbers::pi * beat / 4500.0);
        const int from = std::max(1, beat - WAVE_BEFORE);
        const int to = std::min(RECORDED_ROWS, beat + WAVE_AFTER);
        for (int row = from; row <= to; ++row) {
            const double since = row - out.exact_times[b];
            double v;
            if (out.ectopic[b]) {
                v = ectopic_gain * (ectopic_qrs(since + delay / 2.0) - 0.35 * gauss(since - 300.0, 60.0));
            } else {
                v = lead_qrs(o, out, lead - 1, since - exact_delay + fall) + 0.12 * gauss(since + 160.0, 20.0) +
                    (out.recovery ? own_t_wave(out, b, lead - 1, since) / a : t_gain * gauss(since - 260.0, 45.0));
            }
            signal[row - 1] += gain * a * v;
        }
    }
    if (o.artefact_time > 0) {
        for (int d = -1; d <= 1; ++d) {
            const int row = o.artefact_time + d;
            if (row >= 1 && row <= RECORDED_ROWS) signal[row - 1] += d == 0 ? 9000.0 : 4500.0;
        }
    }
    add_interference(o, channel, signal);
    for (int row = 1; row <= RECORDED_ROWS; ++row) {
        double v = signal[row - 1] + (o.noise > 0.0 ? o.noise * rnd.normal() : 0.0);
        if (channel == o.flat_channel) v = 0.0;
        v = std::clamp(std::round(v), -32768.0, 32767.0);
        put_value(out.bytes, value_index(channel, row), static_cast<int16_t>(v));
    }
}

int16_t clamped(double v) { return static_cast<int16_t>(std::clamp(std::round(v), -32768.0, 32767.0)); }

// The planted bad leads, each a rewrite of its channel's rows.
void plant_bad_leads(const SynthOptions& o, SyntheticRecording& out) {
    Random rnd(o.seed + BAD_STREAM);
    const auto rewrite = [&](int lead, const auto& value) {
        const int channel = lead + LEAD_CHANNEL_OFFSET;
        for (int row = 1; row <= RECORDED_ROWS; ++row)
            put_value(out.bytes, value_index(channel, row), value(sample_at(out.bytes, channel, row), row));
    };
    for (const int lead : o.flat_leads) rewrite(lead, [](int16_t, int) { return int16_t{-120}; });
    for (const int lead : o.saturated_leads)
        rewrite(lead, [](int16_t v, int) { return clamped(v + SATURATION_OFFSET); });
    const double noise = std::max(BAD_NOISE_GAIN * o.noise, MIN_BAD_NOISE);
    for (const int lead : o.noisy_leads) rewrite(lead, [&](int16_t v, int) { return clamped(v + noise * rnd.normal()); });
    const double hum = std::max(o.hum, MIN_BAD_HUM), phase = hum_phase(o);
    for (const int lead : o.hum_leads)
        rewrite(lead, [&](int16_t, int row) {
            return clamped(hum * std::sin(2.0 * std::numbers::pi * o.hum_hz * row / 1000.0 + phase) + o.noise * rnd.normal());
        });
    for (const auto& [a, b] : o.swapped_leads)
        for (int row = 1; row <= RECORDED_ROWS; ++row) {
            const int16_t va = sample_at(out.bytes, a + LEAD_CHANNEL_OFFSET, row);
            set_sample(out.bytes, a + LEAD_CHANNEL_OFFSET, row, sample_at(out.bytes, b + LEAD_CHANNEL_OFFSET, row));
            set_sample(out.bytes, b + LEAD_CHANNEL_OFFSET, row, va);
        }
}

// The first and last instants (ms since the beat, on a fine grid over
// [from, to]) where the root-mean-square over the leads of wave(j, since)
// reaches `level` of its peak there.
template <typename Wave>
std::pair<double, double> rms_extent(double from, double to, double level, const Wave& wave) {
    std::vector<double> rms;
    for (double since = from; since <= to; since += FIDUCIAL_STEP) {
        double sum = 0.0;
        for (int j = 0; j < LEADS; ++j) sum += wave(j, since) * wave(j, since);
        rms.push_back(std::sqrt(sum / LEADS));
    }
    const double peak = *std::max_element(rms.begin(), rms.end());
    size_t first = 0, last = rms.size() - 1;
    while (first < last && rms[first] < level * peak) ++first;
    while (last > first && rms[last] < level * peak) --last;
    // Linear interpolation to the level between grid points.
    const auto cross = [&](size_t below, size_t above) {
        const double f = (level * peak - rms[below]) / (rms[above] - rms[below]);
        return from + FIDUCIAL_STEP * (static_cast<double>(below) + f * (static_cast<double>(above) - static_cast<double>(below)));
    };
    return {first > 0 ? cross(first - 1, first) : from, last + 1 < rms.size() ? cross(last + 1, last) : to};
}

// The fiducials' truth of every normal beat, from the waves without noise,
// wander or neighbouring beats (the breathing gain scales every lead alike,
// so the levels do not depend on it).
void place_fiducials(const SynthOptions& o, SyntheticRecording& out) {
    if (!out.recovery) return;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    out.qrs_onset.assign(out.beat_times.size(), nan);
    out.qrs_end.assign(out.beat_times.size(), nan);
    out.t_end.assign(out.beat_times.size(), nan);
    // Each lead's fall once: it is a search, and the extents evaluate the
    // waves some millions of times.
    std::array<double, LEADS> fall{};
    for (int j = 0; j < LEADS; ++j) fall[j] = fall_of(o, out, j);
    for (size_t b = 0; b < out.beat_times.size(); ++b) {
        if (out.ectopic[b]) continue;
        const auto qrs = [&](int j, double since) {
            return out.amplitude[j] * lead_qrs(o, out, j, since - out.exact_delay[j] + fall[j]);
        };
        const auto [onset, end] = rms_extent(-150.0, 150.0, activation::QRS_LEVEL, qrs);
        const auto t = [&](int j, double since) { return own_t_wave(out, b, j, since); };
        const double t_end = rms_extent(0.0, WAVE_AFTER, activation::T_END_LEVEL, t).second;
        out.qrs_onset[b] = out.exact_times[b] + onset;
        out.qrs_end[b] = out.exact_times[b] + end;
        out.t_end[b] = out.exact_times[b] + t_end;
    }
}

}  // namespace

int16_t sample_at(const std::vector<uint8_t>& bytes, int channel, int row) {
    const size_t at = value_index(channel, row) * 2;
    return static_cast<int16_t>(static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]));
}

void set_sample(std::vector<uint8_t>& bytes, int channel, int row, int16_t value) {
    put_value(bytes, value_index(channel, row), value);
}

// The random stream is drawn in a fixed order (leads, beats, then each
// channel's phase and noise), so the steps may not be reordered.
SyntheticRecording make_synthetic(const SynthOptions& o) {
    SyntheticRecording out;
    Random rnd(o.seed);
    draw_leads(o, rnd, out);
    vary_leads(o, out);
    place_downstrokes(o, out);
    draw_beats(o, rnd, out);
    shift_recoveries(o, out);
    place_fiducials(o, out);
    out.bytes.resize(RECORDING_BYTES);
    std::vector<double> signal(RECORDED_ROWS);
    for (int channel = 1; channel <= CHANNELS; ++channel) draw_channel(o, rnd, channel, signal, out);
    plant_bad_leads(o, out);
    return out;
}

std::string truth_csv(const SyntheticRecording& synth, const std::string& recording) {
    std::string out = "recording,beat,time_ms,class";
    for (int j = 1; j <= LEADS; ++j) out += ',' + lead_column("act_", j);
    if (synth.recovery) {
        for (int j = 1; j <= LEADS; ++j) out += ',' + lead_column("rt_", j);
        out += ",qrs_onset_ms,qrs_end_ms,t_end_ms";
    }
    out += "\r\n";
    for (size_t b = 0; b < synth.beat_times.size(); ++b) {
        out += csv_field(recording);
        out += ',' + std::to_string(b + 1) + ',';
        out += fixed_text(synth.exact_times[b], 3);
        out += synth.ectopic[b] ? ",ectopic" : ",normal";
        for (int j = 0; j < LEADS; ++j) {
            out += ',';
            if (!synth.ectopic[b]) out += fixed_text(synth.exact_times[b] + synth.exact_delay[j], 3);
        }
        for (int j = 0; j < LEADS && synth.recovery; ++j) {
            out += ',';
            if (!synth.ectopic[b])
                out += fixed_text(synth.exact_times[b] + synth.recovery_delay[j] + synth.recovery_shift[b][static_cast<size_t>(j)], 3);
        }
        if (synth.recovery)
            for (const double v : {synth.qrs_onset[b], synth.qrs_end[b], synth.t_end[b]})
                out += std::isnan(v) ? std::string(",") : ',' + fixed_text(v, 3);
        out += "\r\n";
    }
    return out;
}

void write_recording(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    platform::write_whole_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace atmap::recording
