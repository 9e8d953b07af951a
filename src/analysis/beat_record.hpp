// The measured beat: one value that every reader of an analysis shares
// (the tables, the maps, the scoring, the desktop's Map window, the
// accuracy tool). A beat carries its time and how it matched; per lead,
// each measure is an array indexed lead - 1, so a new per-lead measure is
// one more array here, its kernel, its table column and its map title.
// Values are held as the quality table writes them (fractional times to the
// hundredth, the correlation as its single-precision shortest text), so
// maps drawn from records and from their table lines are the same.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "activation/fractional.hpp"
#include "common/constants.hpp"
#include "common/state.hpp"

namespace atmap::analysis {

// What is doubtful about a lead's activation time (Edge, Flat) or recovery
// time (NoRt, RtEdge) in one beat.
enum class LeadFlag : unsigned char {
    None,
    Edge,    // at the first or last position of the search: perhaps the window's cut
    Flat,    // the lead never falls in the window: no activation at all
    NoRt,    // no clear T-wave upstroke: no recovery time
    RtEdge,  // the steepest upstroke at the window's edge: no recovery time
    Edited,  // corrected by hand (edits.hpp): its time, or none, is the operator's
    // The whole recording's lead is bad (asked for: detect_bad), by its first cause.
    BadFlat,       // no variation
    BadSaturated,  // stuck at a limit
    BadHum,        // mostly mains hum
    BadNoisy,      // far more high-frequency noise than its neighbours
    BadUnlike,     // unlike its neighbours
    Repaired,      // a bad lead measured on its neighbours' interpolation (repair)
};

using LeadFlags = std::array<LeadFlag, LEADS>;  // index lead - 1

struct BeatRecord {
    std::string recording;  // as the table names it (empty from a bare analysis)
    int beat = 0;           // 1.. in the recording's table
    double time_ms = 0.0;   // the aligned beat time
    double corr = std::numeric_limits<double>::quiet_NaN();  // best correlation with the template; NaN: unknown
    double lag_ms = 0.0;    // lag of that correlation

    std::array<std::optional<int>, LEADS> at{};      // ms relative to the beat (stored position - 100); none: no activation
    std::array<std::optional<double>, LEADS> atf{};  // sub-millisecond time, same reference
    LeadFlags flags{};
    // Measured on request only (Settings::recovery); empty otherwise.
    std::array<std::optional<double>, LEADS> rt{};   // recovery time, same reference, to the hundredth
    std::array<std::optional<double>, LEADS> ari{};  // rt - atf (or - at), to the hundredth
    LeadFlags rt_flags{};                            // NoRt or RtEdge where rt is missing
    // The beat's fiducials (measured with the recovery times; activation/fiducials.hpp),
    // same reference, to the hundredth, and the interval from the table's
    // previous beat (ms; none for the first).
    std::optional<double> qrs_onset, qrs_end, t_end, rr;
    // Where this record's times count from, ms after time_ms: 0 (the beat),
    // or the QRS onset's nearest ms (refer_to_qrs_onset).
    double reference_ms = 0.0;

    // The time a map shows for a lead: the fractional time when present,
    // else the integer one; nothing for a lead flagged doubtful (not a hand
    // correction nor a repair) or one without a time.
    std::optional<double> map_time(int lead) const;
};

// A lead's flag in the beat at row t whose stored position is `position`.
LeadFlag lead_flag(const RecordingState& rec, int32_t t, int lead, int32_t position);

// Row b of the beat table as a record: correlation unknown (NaN), lag 0;
// `half` is the sub-millisecond fit's half width; with `recovery` also the
// recovery times and ARIs, from this beat's samples alone.
BeatRecord beat_record(const RecordingState& rec, const ActivationState& act, int b,
                       int half = activation::TROUGH_HALF_WIDTH, bool recovery = false);

// Rows 1..BEAT_COUNT of the beat table as records, named after `recording`;
// with `recovery` each lead's recovery times are aligned over the beats
// (activation::aligned_recovery_times), and the fiducials measured.
std::vector<BeatRecord> beat_records(const RecordingState& rec, const ActivationState& act,
                                     const std::string& recording = {},
                                     int half = activation::TROUGH_HALF_WIDTH, bool recovery = false);

// Per beat, from its leads: the total activation time (latest minus
// earliest map time) and the standard deviations of the recovery times and
// ARIs (over the leads that have one, at least two); none where too few.
std::optional<double> total_activation_time(const BeatRecord& beat);
std::optional<double> recovery_dispersion(const BeatRecord& beat);
std::optional<double> ari_dispersion(const BeatRecord& beat);

// The records' times counted from each beat's QRS onset (its nearest ms,
// so the integer times stay whole) instead of the beat: activation,
// recovery and fiducial times move, ARIs and intervals do not. A beat
// without a QRS onset keeps no times.
void refer_to_qrs_onset(std::vector<BeatRecord>& beats);

// Each record's fiducials and RR interval (records[b] is row b + 1 of the
// table); returns, per record, the row of another QRS its leads' slopes
// show before the next beat (an ectopic beat the table left out), if any.
std::vector<std::optional<int32_t>> measure_fiducials(const RecordingState& rec, const ActivationState& act,
                                                     std::vector<BeatRecord>& beats);

// A lead's ARI from its recovery and activation times (the fractional one
// where present), to the hundredth; none where either is missing.
std::optional<double> activation_recovery_interval(const BeatRecord& beat, int lead);

// A single-precision correlation as the table holds it: the double its
// shortest text reads back as.
double table_correlation(float corr);

}  // namespace atmap::analysis
