// The activation-time measurement runs across the 64 leads at once: the
// leads of one row are contiguous in SAMPLES (channels 9..72), so each
// position of the window is one pass over 64 lanes with a running minimum
// and its position per lane. Strictly-less updates in increasing position
// keep the earliest of equal minima, as a lead-by-lead scan would.
// Where the samples allow, the lanes are 16 bits wide (see SPAN_16).
#include "activation/beat_table.hpp"

#include <algorithm>
#include <cstring>

#include "activation/window.hpp"

namespace atmap::activation {

namespace {

// A lead whose samples over the window span at most this many units has
// differences of at most three times it: 16 bits hold them exactly, and
// 16-bit lanes take twice the leads of a pass. Beyond it, 32 bits.
constexpr int SPAN_16 = 10922;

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

// GCC carries the rows loaded two positions ahead over to where they are
// read again, which costs more register copies than the loads it saves.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("no-predictive-commoning")
#endif

// Sixteen leads' samples or differences, as one vector register holds them
// (two on machines with 128-bit vectors).
using Lanes = int16_t __attribute__((vector_size(32)));
using UnsignedLanes = uint16_t __attribute__((vector_size(32)));
constexpr int LANES = 16;
constexpr int GROUPS = LEADS / LANES;

// Loads through a reference: a vector passed by value would tie the
// plain build's calling convention to the vector unit.
template <class V>
[[gnu::always_inline]] inline void load_lanes(V& v, const int16_t* p) { std::memcpy(&v, p, sizeof v); }

// The scan of scan_leads in 16-bit lanes. The differences are worked out
// modulo 2^16, which is exact wherever the true value fits, so any grouping
// of the sums gives them; the result stands only where every lead's samples
// over positions 1..200 span at most SPAN_16 (the return value), which the
// scan checks as it reads them. With X(k) the samples
// at position k, s(k) = X(k + 1) - X(k - 1) and u(k) = s(k) + s(k + 1), the
// difference at i is u(i - 1) + u(i): a subtraction and two additions a
// position. Two positions a turn, so that the running terms swap names
// rather than registers; BLOCK groups of lanes go down the window
// together, as many as the registers hold. With KEEP every difference is
// kept and no position sought.
template <bool KEEP>
[[gnu::always_inline]] inline bool scan_leads_16(const int16_t* first, int16_t* least_out, int16_t* position_out,
                                                int16_t (*kept)[LEADS]) {
    static_assert(SEARCH_POSITIONS % 2 == 0);
    constexpr int BLOCK = 2;
    const auto row = [first](int k) { return first + (k - 1) * CHANNELS + LEAD_CHANNEL_OFFSET; };
    UnsignedLanes widest{};  // the widest span of the lanes so far; below 65536, so its 16 bits unsigned
    for (int g0 = 0; g0 < GROUPS; g0 += BLOCK) {
        UnsignedLanes s[BLOCK], u[BLOCK];  // s(i) and u(i - 1) as position i comes
        Lanes least[BLOCK], position[BLOCK], low[BLOCK], high[BLOCK];
        // The difference at position i from s(i) and u(i - 1); leaves s(i + 1) and u(i).
        const auto step = [&](int i, int g, const UnsignedLanes& s_i, const UnsignedLanes& u_before,
                              UnsignedLanes& s_after, UnsignedLanes& u_i) {
            const int lane = (g0 + g) * LANES;
            UnsignedLanes ahead, here;
            load_lanes(ahead, row(i + 2) + lane);
            load_lanes(here, row(i) + lane);
            const auto x = (Lanes)ahead;
            low[g] = x < low[g] ? x : low[g];
            high[g] = x > high[g] ? x : high[g];
            s_after = ahead - here;
            u_i = s_i + s_after;
            const auto d = (Lanes)(u_before + u_i);
            if constexpr (KEEP) {
                std::memcpy(&kept[i - FIRST_POSITION][lane], &d, sizeof d);
            } else {
                position[g] = d < least[g] ? Lanes{} + static_cast<int16_t>(i) : position[g];
            }
            least[g] = d < least[g] ? d : least[g];
        };
#pragma GCC unroll 4
        for (int g = 0; g < BLOCK; ++g) {
            const int lane = (g0 + g) * LANES;
            UnsignedLanes x[4];  // X(1..4)
            for (int k = 0; k < 4; ++k) load_lanes(x[k], row(k + 1) + lane);
            s[g] = x[3] - x[1];
            u[g] = (x[2] - x[0]) + s[g];
            low[g] = high[g] = (Lanes)x[0];
            for (int k = 1; k < 4; ++k) {
                low[g] = (Lanes)x[k] < low[g] ? (Lanes)x[k] : low[g];
                high[g] = (Lanes)x[k] > high[g] ? (Lanes)x[k] : high[g];
            }
            least[g] = Lanes{} + static_cast<int16_t>(NO_DIFFERENCE);
            position[g] = Lanes{};
        }
        for (int i = FIRST_POSITION; i <= LAST_POSITION; i += 2) {
            UnsignedLanes s_next[BLOCK], u_next[BLOCK];
#pragma GCC unroll 4
            for (int g = 0; g < BLOCK; ++g) step(i, g, s[g], u[g], s_next[g], u_next[g]);
#pragma GCC unroll 4
            for (int g = 0; g < BLOCK; ++g) step(i + 1, g, s_next[g], u_next[g], s[g], u[g]);
        }
        for (int g = 0; g < BLOCK; ++g) {
            const int lane = (g0 + g) * LANES;
            std::memcpy(least_out + lane, &least[g], sizeof least[g]);
            if constexpr (!KEEP) std::memcpy(position_out + lane, &position[g], sizeof position[g]);
            // Modulo 2^16, where the true span (below 65536) is exact; in signed lanes it could overflow.
            const UnsignedLanes span = (UnsignedLanes)high[g] - (UnsignedLanes)low[g];
            widest = span > widest ? span : widest;
        }
    }
    uint16_t most = 0;
    for (int j = 0; j < LANES; ++j) most = std::max<uint16_t>(most, widest[j]);
    return most <= SPAN_16;
}

#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
bool scan_positions_16(const int16_t* first, int32_t* out) {
    int16_t least[LEADS], position[LEADS];
    if (!scan_leads_16<false>(first, least, position, nullptr)) return false;
    std::copy_n(position, LEADS, out);
    return true;
}

#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
bool scan_differences_16(const int16_t* first, BeatDifferences& out) {
    return scan_leads_16<true>(first, out.least, nullptr, out.at);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif

}  // namespace

void CLEAR_BEAT_TABLE(ActivationState& activation) {
    std::fill_n(activation.BEAT_TIMES.data(), BEAT_SLOTS, 0);
    std::fill_n(activation.AT_TABLE.row(1), BEAT_SLOTS * LEADS, 0);
    activation.BEAT_COUNT = 0;
}

void MEASURE_ACTIVATION(int32_t t, int32_t b, const RecordingState& rec, ActivationState& activation) {
    assert(t >= MIN_BEAT_TIME && t <= SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE);
    const int16_t(*rows)[CHANNELS] = &rec.samples[t - AT_BEFORE];  // row t - 99: window element 1
    if (!scan_positions_16(rows[0], activation.AT_TABLE.row(b))) scan_leads(rows[0], activation.AT_TABLE.row(b));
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

bool beat_differences(int32_t t, const RecordingState& rec, BeatDifferences& out) {
    assert(t >= MIN_BEAT_TIME && t <= SAMPLE_ROWS - AT_WINDOW_LENGTH + AT_BEFORE);
    return scan_differences_16(rec.samples[t - AT_BEFORE], out);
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
