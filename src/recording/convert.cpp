// The byte-to-sample conversion of a loaded recording. The file's frames
// already have SAMPLES' layout (one instant's 72 channels together), so
// value k is element k of the matrix in memory order; the loop is a plain
// byte swap that the compiler vectorises.
#include <algorithm>
#include <cassert>
#include <cstdint>

#include "recording/load.hpp"

namespace atmap::recording {

namespace {

// high * 256 + low, taken as two's complement.
inline int16_t value_at(const uint8_t* pair) {
    return static_cast<int16_t>(static_cast<uint16_t>((pair[0] << 8) | pair[1]));
}

// The two arrays are distinct members of the state: no overlap.
// Clones for wider vector units exist only on x86-64; elsewhere one plain version.
#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void swap_pairs(const uint8_t* __restrict__ bytes, int16_t* __restrict__ samples) {
    for (int k = 0; k < RAW_VALUE_COUNT; ++k) samples[k] = value_at(bytes + 2 * k);
}

}  // namespace

void CONVERT_RECORDING(RecordingState& rec) {
    swap_pairs(rec.RAW_BYTES, &rec.samples[0][0]);
    std::fill(&rec.samples[RECORDED_ROWS][0], &rec.samples[SAMPLE_ROWS - 1][0] + CHANNELS, int16_t{0});
}

void convert_frames(RecordingState& rec, int first_frame, int frame_count) {
    assert(first_frame >= 1 && frame_count >= 0 && first_frame - 1 + frame_count <= RECORDED_ROWS);
    const int first = (first_frame - 1) * CHANNELS, end = first + frame_count * CHANNELS;
    for (int k = first; k < end; ++k) (&rec.samples[0][0])[k] = value_at(rec.RAW_BYTES + 2 * k);
}

}  // namespace atmap::recording
