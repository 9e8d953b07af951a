// Scoring a quality table against the truth of synthetic recordings:
// how many beats were found, and how far each lead's measured activation
// instant (beat time + activation time) lies from the true one.
//
// A table beat is matched to the nearest true beat of its recording within
// +-75 ms, each true beat at most once. The targets are the normal beats
// (the ones a normal template should find): sensitivity = matched normal
// beats / normal beats, positive predictive value = matched normal beats /
// table beats; a table beat on an ectopic beat or on no beat counts against
// the latter. Errors are measured - true, in ms, over the leads with a time
// and no flag. A table's recording is its file stem (folders and ".dat"
// left off), so a table may name its recordings by path. Where the truth
// has recovery instants and the table recovery times, their errors and
// the ARIs' (measured rt - atf against true rt - act) are reported too,
// with the share of leads of matched normal beats that have a recovery time.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/quality_table.hpp"

namespace atmap::maps {

inline constexpr double MATCH_WINDOW_MS = 75.0;

struct TruthBeat {
    std::string recording;
    int beat = 0;
    double time_ms = 0.0;
    bool ectopic = false;
    std::array<double, LEADS> instant{};  // ms from the recording's start; NaN where none
    std::array<double, LEADS> recovery{};  // ms from the recording's start; NaN where none
    std::array<double, 3> fiducials{};     // QRS onset, QRS end, T end, ms from the start; NaN where none
};

inline constexpr double MAX_TRUTH_BEAT = 1e9;

// The truth CSV the synthetic generator writes (recording, beat, time_ms,
// class, act_01..act_64, and for recordings with recovery rt_01..rt_64,
// then perhaps qrs_onset_ms, qrs_end_ms, t_end_ms).
// Throws FormatError naming the source and line, also for values beyond
// what a quality table holds: a beat number that is not whole in
// 0..MAX_TRUTH_BEAT, a time outside 0..10^7 ms, an instant more than 1000
// ms outside that.
std::vector<TruthBeat> parse_truth(std::string_view text, const std::string& source);

struct ErrorStats {
    size_t count = 0;
    double mean = 0.0;      // ms, signed
    double mean_abs = 0.0;  // ms
    double p95_abs = 0.0;   // ms, 95th percentile of the absolute error
};

struct Score {
    size_t normal_beats = 0;    // true normal beats of the scored recordings
    size_t table_beats = 0;     // table rows of those recordings
    size_t matched = 0;         // table beats matched to a true normal beat
    size_t on_ectopic = 0;      // table beats matched to a true ectopic beat
    double sensitivity = 0.0;
    double ppv = 0.0;
    bool fractional = false;    // the table has atf_ columns
    std::array<ErrorStats, LEADS> lead_int{}, lead_frac{};
    ErrorStats all_int, all_frac;
    bool recovery = false;      // both the truth and the table have recovery times
    ErrorStats all_rt, all_ari;
    size_t recovery_leads = 0;  // leads of matched normal beats with a true recovery instant
    size_t recovered = 0;       // of those, the leads with a recovery time
    // QRS onset, QRS end, T end: errors where the truth and the table have
    // them, and the matched normal beats whose truth has them.
    std::array<ErrorStats, 3> fiducial{};
    std::array<size_t, 3> fiducials_true{};
    std::vector<std::string> recordings;  // scored, in truth order
};

// Throws FormatError when no table row belongs to a recording of the truth.
Score score_table(const std::vector<TruthBeat>& truth, const analysis::QualityTable& table);

// The report `atmap score` prints: detection, then one error line per lead and all leads.
std::string format_score(const Score& score);

// The stem of a recording name: "dir/abc.dat" -> "abc".
std::string recording_stem(std::string_view name);

}  // namespace atmap::maps
