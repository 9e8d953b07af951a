// The choice of the template beat, free of windows and logs.
#include "beats/selection.hpp"

#include <cstdlib>

namespace atmap::beats {
namespace {

inline constexpr int32_t NO_CANDIDATE_DISTANCE = 4000;  // ms; a candidate must be nearer than this

}  // namespace

Selection SELECT_CANDIDATE(const BeatsState& beats, int32_t click, int32_t previous) {
    int32_t best = NO_CANDIDATE_DISTANCE;
    int32_t selected = previous;
    for (int i = 1; i <= CANDIDATE_SLOTS; ++i) {
        const int32_t d = std::abs(beats.SORTED_CANDIDATES(i) - click);
        if (d < best) {
            best = d;
            selected = beats.SORTED_CANDIDATES(i);
        }
    }
    return {selected, selected >= EARLIEST_SELECTION && selected <= LATEST_SELECTION};
}

void TAKE_TEMPLATE(const RecordingState& rec, int32_t channel, int32_t time, BeatsState& beats) {
    beats.TEMPLATE_CHANNEL = channel;
    for (int i = 1; i <= TEMPLATE_LENGTH; ++i) beats.TEMPLATE(i) = rec.SAMPLES(channel, time + i - TEMPLATE_CENTRE);
}

}  // namespace atmap::beats
