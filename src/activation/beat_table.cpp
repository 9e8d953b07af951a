// The activation-time measurement runs across the 64 leads at once: the
// leads of one row are contiguous in SAMPLES (channels 9..72), so each
// position of the window is one pass over 64 lanes with a running minimum
// and its position per lane. Strictly-less updates in increasing position
// keep the earliest of equal minima, as a lead-by-lead scan would.
#include "activation/beat_table.hpp"

#include <algorithm>

#include "activation/window.hpp"

namespace atmap::activation {

namespace {

constexpr int32_t NO_DIFFERENCE = 9999;  // start of the smallest difference

// Scans positions 3..198 of the 64 lead windows whose element 1 is the row at `first`.
// Clones for wider vector units exist only on x86-64; elsewhere one plain version.
#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void scan_leads(const int16_t* first, int32_t* out) {
    int32_t least[LEADS];
    int32_t position[LEADS];
    for (int j = 0; j < LEADS; ++j) {
        least[j] = NO_DIFFERENCE;
        position[j] = 0;
    }
    for (int i = FIRST_POSITION; i <= LAST_POSITION; ++i) {
        const int16_t* m2 = first + (i - 3) * CHANNELS + LEAD_CHANNEL_OFFSET;
        const int16_t* m1 = m2 + CHANNELS;
        const int16_t* p1 = m2 + 3 * CHANNELS;
        const int16_t* p2 = m2 + 4 * CHANNELS;
        for (int j = 0; j < LEADS; ++j) {
            const int32_t d = five_point_difference<int32_t>(m2[j], m1[j], p1[j], p2[j]);
            const bool lower = d < least[j];
            least[j] = lower ? d : least[j];
            position[j] = lower ? i : position[j];
        }
    }
    std::copy_n(position, LEADS, out);
}

}  // namespace

void CLEAR_BEAT_TABLE(ActivationState& activation) {
    std::fill_n(activation.BEAT_TIMES.data(), BEAT_SLOTS, 0);
    std::fill_n(activation.AT_TABLE.row(1), BEAT_SLOTS * LEADS, 0);
    activation.BEAT_COUNT = 0;
}

void MEASURE_ACTIVATION(int32_t t, int32_t b, const RecordingState& rec, ActivationState& activation) {
    assert(t >= MIN_BEAT_TIME && t <= SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE);
    const int16_t(*rows)[CHANNELS] = &rec.samples[t - AT_BEFORE];  // row t - 99: window element 1
    scan_leads(rows[0], activation.AT_TABLE.row(b));
}

bool has_downstroke(int32_t t, int j, const RecordingState& rec) {
    assert(t >= MIN_BEAT_TIME && t <= SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE && j >= 1 && j <= LEADS);
    const int channel = j + LEAD_CHANNEL_OFFSET;
    const int32_t first = t - AT_BEFORE;  // row of window element 1, minus 1
    for (int i = FIRST_POSITION; i <= LAST_POSITION; ++i) {
        const auto at = [&](int k) { return int32_t{rec.SAMPLES(channel, first + i + k)}; };
        if (five_point_difference(at(-2), at(-1), at(1), at(2)) < 0) return true;
    }
    return false;
}

void FILL_BEAT_TABLE(int32_t n, const BeatsState& beats, const RecordingState& rec, ActivationState& activation,
                     const std::function<void(int32_t)>& on_beat) {
    for (int k = n; k >= 1; --k) {
        const int32_t t = beats.SORTED_CANDIDATES(k);
        if (t < MIN_BEAT_TIME) continue;
        assert(activation.BEAT_COUNT < BEAT_SLOTS);
        ++activation.BEAT_COUNT;
        activation.BEAT_TIMES(activation.BEAT_COUNT) = t;
        MEASURE_ACTIVATION(t, activation.BEAT_COUNT, rec, activation);
        if (on_beat) on_beat(t);
    }
}

}  // namespace atmap::activation
