// Choosing the template beat without any window: which R-wave candidate a
// time selects, whether the choice may become the template, and taking the
// template from it. The select command feeds these with a mouse click; a
// batch front end feeds them a time in ms:
//
//     const beats::Selection s = beats::SELECT_CANDIDATE(st.beats, ms, 0);
//     if (s.in_range) beats::TAKE_TEMPLATE(st.recording, st.CONDITIONS.DISPLAY_LEADS(1), s.time, st.beats);
#pragma once

#include <cstdint>
#include <span>

#include "common/state.hpp"

namespace atmap::beats {

inline constexpr int32_t EARLIEST_SELECTION = 201;  // ms; the least time of a template beat
inline constexpr int32_t LATEST_SELECTION = 3000;   // ms; the greatest time of a template beat

struct Selection {
    int32_t time;   // the selected candidate's time, or `previous` when none is near
    bool in_range;  // time lies within EARLIEST_SELECTION..LATEST_SELECTION
};

// The entry of SORTED_CANDIDATES nearest to `click` (ms), the empty ones
// included, the earlier entry winning a tie; `previous` stays the
// selection when no entry is nearer than 4000 ms.
Selection SELECT_CANDIDATE(const BeatsState& beats, int32_t click, int32_t previous);

// The same rule over a copy of SORTED_CANDIDATES (all its entries, in order),
// for a front end that shows which beat a click would select.
Selection nearest_candidate(std::span<const int16_t> sorted, int32_t click, int32_t previous);

// The TEMPLATE_LENGTH samples of channel centred on `time`, into window[0..50].
void template_window(const RecordingState& rec, int32_t channel, int32_t time, int32_t* window);

// TEMPLATE_CHANNEL = channel and TEMPLATE(1..51) its samples centred on `time`.
void TAKE_TEMPLATE(const RecordingState& rec, int32_t channel, int32_t time, BeatsState& beats);

}  // namespace atmap::beats
