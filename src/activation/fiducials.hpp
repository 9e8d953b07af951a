// A beat's fiducials from the root-mean-square (RMS) signal of the 64
// leads: QRS onset, QRS end and T-wave end.
//
// Each lead's baseline is the line through its isoelectric level before
// this beat and before the next one (the flattest FLAT_SPAN ms, summed over
// the leads, between ISOELECTRIC_FROM and ISOELECTRIC_TO ms before each
// beat; without a next beat, this beat's level alone). Each lead's
// deviation from it is averaged over a few ms (QRS_SMOOTH, T_SMOOTH each
// side), and the root of the leads' mean power, less what the noise leaves
// of it (judged from the second differences in this beat's isoelectric
// span), is the RMS signal. The QRS onset and end are where the
// RMS, going out from its peak within +-QRS_SEARCH ms of the beat, first
// falls below QRS_LEVEL of that peak and stays below for QUIET ms; the T-wave end is where, after the
// largest RMS between T_FROM ms past the QRS end and T_BEFORE_NEXT ms
// before the next beat (or T_LAST ms after the beat, and QRS_SEARCH ms
// before any RMS of the leads' slopes over ANOTHER_QRS of the QRS's
// steepest: an ectopic beat the table left out), the RMS first falls
// below T_END_LEVEL of that peak (for QUIET ms too). No T-wave end without
// a next beat within T_BASELINE_SPAN ms (the last beat, or one before a beat
// the table left out): the baseline under the T wave would be a guess, and
// wander under a constant or a long line moves the end by several ms. Each crossing is interpolated linearly
// between the samples around it.
#pragma once

#include <cstdint>
#include <optional>

#include "common/state.hpp"

namespace atmap::activation {

inline constexpr double QRS_LEVEL = 0.05;     // of the QRS's RMS peak
inline constexpr double T_END_LEVEL = 0.10;   // of the T wave's RMS peak
inline constexpr int ISOELECTRIC_FROM = 130;  // ms before a beat
inline constexpr int ISOELECTRIC_TO = 50;     // ms before a beat
inline constexpr int FLAT_SPAN = 20;          // ms
inline constexpr int QRS_SEARCH = 100;        // ms each side of the beat
inline constexpr int T_FROM = 60;             // ms after the QRS end
inline constexpr int T_BEFORE_NEXT = 150;     // ms before the next beat
inline constexpr int T_BASELINE_SPAN = 1300;  // ms to the next beat, at most, for a T-wave end
inline constexpr int T_LAST = 650;            // ms after the beat, at most
inline constexpr int QRS_SMOOTH = 1;          // ms each side, the RMS around the QRS
inline constexpr int T_SMOOTH = 8;            // ms each side, the RMS around the T wave
inline constexpr double ANOTHER_QRS = 0.25;  // of the QRS's steepest RMS slope: another beat's QRS
inline constexpr int QUIET = 5;               // ms below the level that make a crossing an end

struct Fiducials {
    std::optional<double> qrs_onset, qrs_end, t_end;  // ms relative to the beat's row
    // Where the leads' slopes show another QRS before the next beat (an
    // ectopic beat the table left out), ms relative to the beat's row.
    std::optional<double> another_qrs;
};

// The fiducials of the beat at row t; next_beat is the row of the table's next beat.
Fiducials beat_fiducials(const RecordingState& rec, int32_t t, std::optional<int32_t> next_beat);

}  // namespace atmap::activation
