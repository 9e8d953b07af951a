// Activation times and the beat table. For a beat at row t, the activation
// time of a lead is the position (1..200, 100 = the beat) in the window of
// rows t-99..t+100 where the lead's five-point difference is most negative;
// 0 when no difference is below 9999. One table row per accepted beat.
#pragma once

#include <cstdint>
#include <functional>

#include "activation/window.hpp"
#include "common/state.hpp"

namespace atmap::activation {

// All 200 beat times and table rows set to 0, and BEAT_COUNT = 0.
void CLEAR_BEAT_TABLE(ActivationState& activation);

// Row b of AT_TABLE: the 64 activation times of the beat at row t (100 <= t <= 32700).
void MEASURE_ACTIVATION(int32_t t, int32_t b, const RecordingState& rec, ActivationState& activation);

// True when lead j (1..64) falls anywhere in the window of the beat at row
// t: some five-point difference at positions 3..198 is negative. A lead
// without one has no activation, whatever position MEASURE_ACTIVATION stores.
bool has_downstroke(int32_t t, int j, const RecordingState& rec);

// Every lead's five-point differences in the window of the beat at row t
// (100 <= t <= 32700), and the least of each. False, with `out` unusable,
// where some lead's samples span too much for 16 bits: the caller then
// takes has_downstroke and fractional_position from the samples.
bool beat_differences(int32_t t, const RecordingState& rec, BeatDifferences& out);

// Walks SORTED_CANDIDATES(n) down to (1), earliest first; every entry of
// row 100 or later becomes the next table row and is measured. on_beat (if
// non-empty) is called with the beat's time after its row is filled.
void FILL_BEAT_TABLE(int32_t n, const BeatsState& beats, const RecordingState& rec, ActivationState& activation,
                     const std::function<void(int32_t)>& on_beat);

}  // namespace atmap::activation
