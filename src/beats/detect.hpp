// R-wave candidates: the three display leads are combined into the sum of
// their squares (MAGNITUDE), differentiated by a five-point difference
// (SLOPE), and the steepest falls of that signal are taken one by one,
// each clearing the 100 ms before and 200 ms after it, while the previous
// fall was steeper than R_RATIO times the steepest fall of the record.
#pragma once

#include <cstdint>

#include "common/state.hpp"

namespace atmap::beats {

// Detection over samples 1..n (n = 4000 for the first run, 32000 for the whole
// record): fills TIME_AXIS, LEAD_SIGNALS, MAGNITUDE, SLOPE (1..n),
// SLOPE_MINIMUM and all 200 CANDIDATES (at most 199 filled, in order found).
void DETECT_R_WAVES(int n, const RecordingState& rec, const Conditions& conditions, BeatsState& beats);

// DETECT_R_WAVES(n, rec, conditions, beats) right after DETECT_R_WAVES(earlier_n,
// rec, earlier, beats) or gather_display_leads(1, earlier_n, rec, earlier,
// beats) on the same samples, nothing having written them or `beats`' arrays
// since: where the display leads are the same, the samples 1..earlier_n are
// not gathered again. The same results. earlier_n = 0: DETECT_R_WAVES.
void detect_r_waves_after(int earlier_n, const Conditions& earlier, int n, const RecordingState& rec,
                          const Conditions& conditions, BeatsState& beats);

// TIME_AXIS, LEAD_SIGNALS and MAGNITUDE over samples first..last as
// DETECT_R_WAVES leaves them, from the display leads of `conditions`: for a
// reader that has the rows at hand (the batch, as it converts the file),
// whose detection then keeps them (detect_r_waves_after with earlier_n = last).
void gather_display_leads(int first, int last, const RecordingState& rec, const Conditions& conditions,
                          BeatsState& beats);

// beats::detect_all (whole record, sorted, counted) under the same terms.
void detect_all_after(int earlier_n, const Conditions& earlier, const RecordingState& rec,
                      const Conditions& conditions, BeatsState& beats);

// SORTED_CANDIDATES = CANDIDATES in non-increasing order (latest first, zeros last).
void SORT_CANDIDATES(BeatsState& beats);

inline constexpr int AMPLITUDE_FIRST = 100;   // first sample (ms) of the display amplitude
inline constexpr int AMPLITUDE_LAST = 1000;   // last sample (ms) of the display amplitude

// DISPLAY_AMPLITUDE = largest |LEAD_SIGNALS| of display lead 1 over samples 100..1000.
void COMPUTE_DISPLAY_AMPLITUDE(BeatsState& beats);

// The no-data test of the first run: display lead 1 is zero on samples 100..1000.
bool NO_DATA(const BeatsState& beats);

}  // namespace atmap::beats
