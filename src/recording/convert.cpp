// The byte-to-sample conversion of a loaded recording. The file's frames
// already have SAMPLES' layout (one instant's 72 channels together), so
// value k is element k of the matrix in memory order; the loop is a plain
// byte swap that the compiler vectorises. A file can also be converted as
// it is read, chunk by chunk, without RAW_BYTES.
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

// Values are converted in blocks of a fixed count, which the compiler
// vectorises whole (a loop of a variable count it leaves scalar at -O2).
constexpr long BLOCK_VALUES = 64;
static_assert(RAW_VALUE_COUNT % BLOCK_VALUES == 0, "a recording is whole blocks");

// The source and the destination never overlap (RAW_BYTES or a chunk
// buffer, and SAMPLES). Clones for wider vector units exist only on x86-64;
// elsewhere one plain version.
#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void swap_pairs(const uint8_t* __restrict__ bytes, int16_t* __restrict__ samples, long count) {
    assert(count % BLOCK_VALUES == 0);
    for (long b = 0; b < count; b += BLOCK_VALUES)
        for (long k = b; k < b + BLOCK_VALUES; ++k) samples[k] = value_at(bytes + 2 * k);
}

void clear_after_recording(RecordingState& rec) {
    std::fill(&rec.samples[RECORDED_ROWS][0], &rec.samples[SAMPLE_ROWS - 1][0] + CHANNELS, int16_t{0});
}

// Small enough to stay in the second-level cache between the kernel's copy
// and the conversion, large enough that the reads' own cost is small.
constexpr long CHUNK_BYTES = 128 * 1024;
static_assert(CHUNK_BYTES % (2 * BLOCK_VALUES) == 0 && RECORDING_BYTES % CHUNK_BYTES % (2 * BLOCK_VALUES) == 0,
              "every chunk, the last one too, is whole blocks");

}  // namespace

void CONVERT_RECORDING(RecordingState& rec) {
    swap_pairs(rec.RAW_BYTES, &rec.samples[0][0], RAW_VALUE_COUNT);
    clear_after_recording(rec);
}

long long read_samples(const std::filesystem::path& file, const std::string& display_name, RecordingState& rec,
                       const std::function<void(int first, int last)>& rows_done) {
    alignas(64) unsigned char chunk[CHUNK_BYTES];
    int16_t* const samples = &rec.samples[0][0];
    constexpr long ROW_BYTES = 2 * CHANNELS;  // a chunk ends within a row; that row is told with the next
    const long long length = platform::read_chunks(
        file, display_name, chunk, CHUNK_BYTES, RECORDING_BYTES,
        [samples, &rows_done](const unsigned char* bytes, long offset, long count) {
            swap_pairs(bytes, samples + offset / 2, count / 2);
            if (!rows_done) return;
            const long first = offset / ROW_BYTES + 1, last = (offset + count) / ROW_BYTES;
            if (first <= last) rows_done(static_cast<int>(first), static_cast<int>(last));
        });
    clear_after_recording(rec);
    return length;
}

void convert_frames(RecordingState& rec, int first_frame, int frame_count) {
    assert(first_frame >= 1 && frame_count >= 0 && first_frame - 1 + frame_count <= RECORDED_ROWS);
    const int first = (first_frame - 1) * CHANNELS, end = first + frame_count * CHANNELS;
    for (int k = first; k < end; ++k) (&rec.samples[0][0])[k] = value_at(rec.RAW_BYTES + 2 * k);
}

}  // namespace atmap::recording
