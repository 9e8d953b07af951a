// Synthetic recordings for tests, benchmarks and the demo: the file's
// 4,608,000 bytes (72 big-endian channels, 32 s at 1 kHz) holding a
// sinus rhythm with P, QRS and T waves on every lead. Each lead j has a
// known activation delay: in a normal beat at time T its steepest fall is
// at row T + delay(j) exactly when there is no noise (the QRS is an odd
// function around that row). Ectopic beats are wide and inverted, so they
// are found as candidates but do not match a normal template.
// With r_width, varied_leads or torso a lead's steepest fall is no longer
// at its delay; exact_delay states where it is.
// With fractional_timing the beats keep their unrounded times and each
// lead's delay a fraction of a millisecond, so the true activation instants
// fall between samples; the truth file states them.
// With recovery each lead has a T wave of its own (width, amplitude,
// polarity) whose steepest upstroke lies at a known instant: a Gaussian's
// largest rise is one width before its peak (upright) or after its trough
// (inverted), so the wave is placed there by construction.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <span>
#include <utility>
#include <vector>

namespace atmap::recording {

struct SynthOptions {
    double rate_bpm = 70.0;          // mean rate of the rhythm
    double rate_variability = 0.03;  // RR intervals vary by up to this fraction
    double noise = 6.0;              // white noise, standard deviation in sample units
    double wander = 40.0;            // baseline wander amplitude, sample units
    double amplitude = 1.0;          // scale of every wave
    double breathing = 0.08;         // beat-to-beat amplitude modulation, fraction
    uint32_t seed = 1;
    int ectopic_every = 12;          // every k-th beat is ectopic; 0 = none
    int first_beat = 400;            // ms of the first beat
    int artefact_time = 0;           // ms of one sharp spike on every channel; 0 = none
    int flat_channel = 0;            // channel held at 0 on every row; 0 = none
    bool fractional_timing = false;  // sub-millisecond beat times and delays (off: integer ms)
    // A broad QRS: an R wave, a Gaussian of this standard deviation (ms),
    // followed by a smaller S wave; 0 keeps the classic sharp complex.
    double r_width = 0.0;
    // Leads as a real vest gives them: QRS amplitudes 500..1500 (times
    // `amplitude`), a third of the leads inverted, and each channel's wander
    // 40..100 % of `wander` at 0.15..0.4 Hz. Off: the classic leads.
    bool varied_leads = false;
    bool recovery = false;           // per-lead T waves with known recovery instants (off: one T wave for all)
    // Leads as a torso gives them: the heart seen as a dipole that turns
    // through the complex, so each lead's QRS mixes an RS complex (the
    // classic or broad one) with a single lobe in a proportion that varies
    // smoothly over the grid (an R wave on one side, a QS wave on the other,
    // RS between); amplitudes smooth over the grid with a small jitter of
    // their own; T waves and ectopic complexes also upright or inverted by
    // smooth fields of their own. Timing as without it. Takes the QRS
    // amplitudes of varied_leads (which then varies only the wander).
    bool torso = false;
    // T waves as varied as recorded ones (implies recovery): rising limbs
    // 25..70 ms wide, the other limb 0.5..1 times that (upright) or 0.6..1.3
    // (inverted, within the ST segment), 0.1..0.5 of the lead's QRS
    // amplitude, a third inverted; and each beat's recovery moves with the
    // preceding RR interval and a few ms of its own.
    bool varied_t = false;
    // Interference as real recordings carry it, on every channel: baseline
    // drift (sample units, each channel at its own phase) and mains hum
    // (one phase for all). 0: none.
    double drift = 0.0;
    double drift_hz = 0.3;
    double hum = 0.0;
    double hum_hz = 50.0;
    // Bad leads planted after everything else (leads 1..64): a lost contact
    // (flat), an amplifier stuck at its limit (saturated), an electrode with
    // ten times the noise (noisy, at least 60 units), one that picks up only
    // hum (of `hum`, at least 100 units, at hum_hz), and pairs of leads
    // exchanged (swapped).
    std::vector<int> flat_leads, saturated_leads, noisy_leads, hum_leads;
    std::vector<std::pair<int, int>> swapped_leads;
};

struct SyntheticRecording {
    std::vector<uint8_t> bytes;            // the file, 4,608,000 bytes
    std::vector<int32_t> beat_times;       // ms, in ascending order
    std::vector<bool> ectopic;             // per beat
    std::array<int32_t, 64> delay{};       // per lead (index lead - 1), ms from the beat time
    std::array<double, 64> amplitude{};    // per lead, sample units of the QRS
    std::vector<double> exact_times;       // ms, each beat's waves are centred here
    std::array<double, 64> exact_delay{};  // per lead, ms: delay plus its fraction
    // Torso only, per lead: the dipole's angle to the lead at the complex's
    // middle (0: the RS complex, pi/2: an R wave, -pi/2: a QS wave), the
    // default T wave's and the ectopic complex's signed gains, and where the
    // lead's QRS falls fastest from its centre (ms).
    std::array<double, 64> qrs_angle{};
    std::array<double, 64> t_gain{};
    std::array<double, 64> ectopic_gain{};
    std::array<double, 64> qrs_fall{};
    double qrs_centre = 0.0;  // torso: ms from the complex's centre to its centre of mass, where the lobe peaks
    bool recovery = false;                 // the leads' T waves are their own
    std::array<double, 64> recovery_delay{};  // per lead, ms from the beat time to the steepest T upstroke
    std::array<double, 64> t_width{};         // per lead, ms: the T wave's Gaussian width
    std::array<double, 64> t_amplitude{};     // per lead, sample units, negative: inverted
    std::array<double, 64> t_width_after{};   // per lead, ms: the other limb's width (the rising one's without varied_t)
    std::vector<std::array<double, 64>> recovery_shift;  // per beat and lead, ms added to recovery_delay
    // Per beat (recovery only), ms from the recording's start: where the
    // noiseless, wander-free root-mean-square of the 64 leads' QRS first and
    // last reaches QRS_LEVEL of its peak, and where that of their T waves
    // last reaches T_END_LEVEL of its peak (activation/fiducials.hpp); NaN
    // for an ectopic beat.
    std::vector<double> qrs_onset, qrs_end, t_end;
};


SyntheticRecording make_synthetic(const SynthOptions& options);

// The truth of a recording as CSV, for scoring: one row per beat with its
// exact time, its class (normal or ectopic) and, for a normal beat, each
// lead's true activation instant (steepest fall), ms from the recording's
// start; an ectopic beat's instants are left empty. A recording with its
// own T waves also states each lead's recovery instant (rt_01..rt_64) and
// the beat's fiducials.
//   recording,beat,time_ms,class,act_01,...,act_64[,rt_01,...,rt_64,qrs_onset_ms,qrs_end_ms,t_end_ms]
std::string truth_csv(const SyntheticRecording& synth, const std::string& recording);

// The sample of one channel and row as stored in recording bytes.
int16_t sample_at(const std::vector<uint8_t>& bytes, int channel, int row);
void set_sample(std::vector<uint8_t>& bytes, int channel, int row, int16_t value);

// Writes recording bytes to a file, replacing it. Throws IoError.
void write_recording(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace atmap::recording
