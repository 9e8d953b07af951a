// The choice of the template beat, free of windows and logs.
#include "beats/selection.hpp"

#include <cstdlib>

namespace atmap::beats {
namespace {

// The search starts at this distance and uses a strict test, so a candidate exactly 4000 ms away
// is never chosen.
inline constexpr int32_t NO_CANDIDATE_DISTANCE = 4000;  // ms; a candidate must be nearer than this

}  // namespace

Selection nearest_candidate(std::span<const int16_t> sorted, int32_t click, int32_t previous) {
    int32_t best = NO_CANDIDATE_DISTANCE;
    int32_t selected = previous;
    for (const int16_t candidate : sorted) {
        const int32_t d = std::abs(candidate - click);
        // The strict test makes a later entry at an equal distance lose, so the earlier entry wins
        // a tie.
        if (d < best) {
            best = d;
            selected = candidate;
        }
    }
    // With no near entry and previous 0, time is 0 and in_range is false, since 0 < 201.
    return {selected, selected >= EARLIEST_SELECTION && selected <= LATEST_SELECTION};
}

Selection SELECT_CANDIDATE(const BeatsState& beats, int32_t click, int32_t previous) {
    return nearest_candidate(std::span<const int16_t>(beats.SORTED_CANDIDATES.data(), CANDIDATE_SLOTS), click, previous);
}

void template_window(const RecordingState& rec, int32_t channel, int32_t time, int32_t* window) {
    // window[0] takes time - 25, window[25] takes time itself and window[50] takes time + 25. So
    // time 500 reads indices 475..525 of the channel.
    for (int i = 1; i <= TEMPLATE_LENGTH; ++i) window[i - 1] = rec.SAMPLES(channel, time + i - TEMPLATE_CENTRE);
}

void TAKE_TEMPLATE(const RecordingState& rec, int32_t channel, int32_t time, BeatsState& beats) {
    beats.TEMPLATE_CHANNEL = channel;
    template_window(rec, channel, time, beats.TEMPLATE.data());
}

}  // namespace atmap::beats
