// Candidate detection. The search loop repeats a full-window minimum search
// up to 199 times; to keep that cheap, the window is cut into blocks of 64
// samples whose minima are kept up to date as zones are cleared. A search
// then scans the block minima for the least value, takes the first block
// holding it and the first sample of that block equal to it: exactly the
// earliest minimum that a plain scan of the window would return.
#include "beats/detect.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace atmap::beats {

namespace {

constexpr int BLOCK = 64;  // samples per block of the search window
constexpr int MAX_BLOCKS = (WHOLE_RUN_LENGTH + BLOCK - 1) / BLOCK;

// Least of n floats (no NaN among them), with independent lanes so the
// comparisons do not wait on each other.
#if defined(__x86_64__)
[[gnu::target_clones("avx2", "default")]]
#endif
float least(const float* v, int n) {
    float lane[8] = {START_MINIMUM, START_MINIMUM, START_MINIMUM, START_MINIMUM,
                     START_MINIMUM, START_MINIMUM, START_MINIMUM, START_MINIMUM};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l) lane[l] = v[i + l] < lane[l] ? v[i + l] : lane[l];
    float m = lane[0];
    for (int l = 1; l < 8; ++l) m = lane[l] < m ? lane[l] : m;
    for (; i < n; ++i) m = v[i] < m ? v[i] : m;
    return m;
}

// Four lanes at a time, with the compiler's vector types: the same IEEE
// operations lane by lane as the scalar loops that finish each array.
using Floats = float __attribute__((vector_size(16)));
using Doubles = double __attribute__((vector_size(32)));
constexpr int LANES = 4;

// MAGNITUDE(i) = a(i)^2 + b(i)^2 + c(i)^2 over 16-bit values: exact in
// double, rounded once to single.
void sum_of_squares(const float* a, const float* b, const float* c, float* magnitude, int n) {
    int i = 0;
    for (; i + LANES <= n; i += LANES) {
        Floats fa, fb, fc;
        std::memcpy(&fa, a + i, sizeof fa);
        std::memcpy(&fb, b + i, sizeof fb);
        std::memcpy(&fc, c + i, sizeof fc);
        const Doubles x = __builtin_convertvector(fa, Doubles);
        const Doubles y = __builtin_convertvector(fb, Doubles);
        const Doubles z = __builtin_convertvector(fc, Doubles);
        const Floats m = __builtin_convertvector(x * x + y * y + z * z, Floats);
        std::memcpy(magnitude + i, &m, sizeof m);
    }
    for (; i < n; ++i) {
        const double x = a[i], y = b[i], z = c[i];
        magnitude[i] = static_cast<float>(x * x + y * y + z * z);
    }
}

// SLOPE(3..n-3) from MAGNITUDE; the other elements 0. The magnitudes are
// integers below 2^32, so the difference is exact in double and rounded
// once to single.
void five_point_difference(const float* m, float* slope, int n) {
    slope[0] = slope[1] = 0.0f;
    int i = 2;
    for (; i + LANES <= n - 3; i += LANES) {
        Floats p2, p1, m1, m2;
        std::memcpy(&p2, m + i + 2, sizeof p2);
        std::memcpy(&p1, m + i + 1, sizeof p1);
        std::memcpy(&m1, m + i - 1, sizeof m1);
        std::memcpy(&m2, m + i - 2, sizeof m2);
        const Doubles d = __builtin_convertvector(p2, Doubles) + 2.0 * __builtin_convertvector(p1, Doubles) -
                          2.0 * __builtin_convertvector(m1, Doubles) - __builtin_convertvector(m2, Doubles);
        const Floats f = __builtin_convertvector(d, Floats);
        std::memcpy(slope + i, &f, sizeof f);
    }
    for (; i < n - 3; ++i) {
        const double d = static_cast<double>(m[i + 2]) + 2.0 * m[i + 1] - 2.0 * m[i - 1] - static_cast<double>(m[i - 2]);
        slope[i] = static_cast<float>(d);
    }
    slope[n - 3] = slope[n - 2] = slope[n - 1] = 0.0f;
}

// Minima of the blocks of SLOPE(lo..hi).
class BlockMinima {
public:
    BlockMinima(const float* slope, int lo, int hi)
        : slope_(slope), lo_(lo), hi_(hi), count_((hi - lo + BLOCK) / BLOCK) {
        for (int b = 0; b < count_; ++b) refresh(b);
    }

    // The earliest position of the least value, if that value is below
    // START_MINIMUM; otherwise the least value is START_MINIMUM and
    // `position` is left as it was.
    float search(int16_t& position) const {
        const float m = least(minima_.data(), count_);
        if (!(m < START_MINIMUM)) return START_MINIMUM;
        int b = 0;
        while (minima_[b] != m) ++b;
        int i = lo_ + b * BLOCK;
        while (slope_[i - 1] != m) ++i;
        position = static_cast<int16_t>(i);
        return m;
    }

    // Samples from..to (1-based) have changed.
    void changed(int from, int to) {
        from = std::max(from, lo_);
        to = std::min(to, hi_);
        if (from > to) return;
        for (int b = (from - lo_) / BLOCK; b <= (to - lo_) / BLOCK; ++b) refresh(b);
    }

private:
    void refresh(int b) {
        const int first = lo_ + b * BLOCK;
        const int last = std::min(hi_, first + BLOCK - 1);
        minima_[b] = least(slope_ + (first - 1), last - first + 1);
    }

    const float* slope_;
    int lo_, hi_, count_;
    std::array<float, MAX_BLOCKS> minima_{};
};

// TIME_AXIS(from+1..n) = from+1..n; float holds these integers exactly, so
// adding LANES to a vector of them gives the same values as converting each.
void time_axis(float* t, int from, int n) {
    int i = from;
    Floats v = {static_cast<float>(i + 1), static_cast<float>(i + 2), static_cast<float>(i + 3),
                static_cast<float>(i + 4)};
    const Floats step = {LANES, LANES, LANES, LANES};
    for (; i + LANES <= n; i += LANES, v += step) std::memcpy(t + i, &v, sizeof v);
    for (; i < n; ++i) t[i] = static_cast<float>(i + 1);
}

// The three display leads' channels and the arrays written over from+1..n.
struct Gather {
    const int16_t* column[DISPLAY_LEAD_COUNT];  // the lead's value in row 1
    float* lead[DISPLAY_LEAD_COUNT];
    float* magnitude;
    float* time;
};

// One value a row of 72, the plain way.
void gather_rows(const Gather& g, int from, int n) {
    for (int i = from; i < n; ++i)
        for (int m = 0; m < DISPLAY_LEAD_COUNT; ++m) g.lead[m][i] = g.column[m][i * CHANNELS];
    time_axis(g.time, from, n);
    sum_of_squares(g.lead[0] + from, g.lead[1] + from, g.lead[2] + from, g.magnitude + from, n - from);
}

#if defined(__x86_64__)
// Eight rows of one lead, sign-extended to 32 bits. Inserted one by one:
// the processor's gather instruction was slower here (one recording's
// detection 0.12 ms against 0.10), whether the rows were in the cache or not.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i eight_rows(const int16_t* first) {
    __m128i v = _mm_cvtsi32_si128(first[0]);
    v = _mm_insert_epi16(v, first[CHANNELS], 1);
    v = _mm_insert_epi16(v, first[2 * CHANNELS], 2);
    v = _mm_insert_epi16(v, first[3 * CHANNELS], 3);
    v = _mm_insert_epi16(v, first[4 * CHANNELS], 4);
    v = _mm_insert_epi16(v, first[5 * CHANNELS], 5);
    v = _mm_insert_epi16(v, first[6 * CHANNELS], 6);
    v = _mm_insert_epi16(v, first[7 * CHANNELS], 7);
    return _mm256_cvtepi16_epi32(v);
}

// x^2 + y^2 + z^2 of four 16-bit values each, in double as sum_of_squares
// (a 16-bit value is the same number as int, float or double), rounded to single.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128 squares(__m128i a, __m128i b, __m128i c) {
    const __m256d x = _mm256_cvtepi32_pd(a), y = _mm256_cvtepi32_pd(b), z = _mm256_cvtepi32_pd(c);
    return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y)), _mm256_mul_pd(z, z)));
}

// gather_rows eight rows a step, the leads, their magnitude and the time
// axis in one pass.
[[gnu::target("avx2")]] void gather_rows_avx2(const Gather& g, int from, int n) {
    const int16_t *c0 = g.column[0], *c1 = g.column[1], *c2 = g.column[2];
    float *l0 = g.lead[0], *l1 = g.lead[1], *l2 = g.lead[2];
    __m256 time = _mm256_setr_ps(1, 2, 3, 4, 5, 6, 7, 8);
    time = _mm256_add_ps(time, _mm256_set1_ps(static_cast<float>(from)));  // exact: integers below 2^24
    const __m256 step = _mm256_set1_ps(8.0f);
    int i = from;
    for (; i + 8 <= n; i += 8, time = _mm256_add_ps(time, step)) {
        const long row = static_cast<long>(i) * CHANNELS;
        const __m256i a = eight_rows(c0 + row), b = eight_rows(c1 + row), c = eight_rows(c2 + row);
        _mm256_storeu_ps(l0 + i, _mm256_cvtepi32_ps(a));
        _mm256_storeu_ps(l1 + i, _mm256_cvtepi32_ps(b));
        _mm256_storeu_ps(l2 + i, _mm256_cvtepi32_ps(c));
        _mm_storeu_ps(g.magnitude + i, squares(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b),
                                               _mm256_castsi256_si128(c)));
        _mm_storeu_ps(g.magnitude + i + 4, squares(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1),
                                                   _mm256_extracti128_si256(c, 1)));
        _mm256_storeu_ps(g.time + i, time);
    }
    gather_rows(g, i, n);
}

// Four SLOPE values from MAGNITUDE at m - 2: the difference of
// five_point_difference in the same order, in double, rounded once.
[[gnu::target("avx2"), gnu::always_inline]] inline __m128 four_slopes(const float* m) {
    const __m256d m2 = _mm256_cvtps_pd(_mm_loadu_ps(m)), m1 = _mm256_cvtps_pd(_mm_loadu_ps(m + 1));
    const __m256d p1 = _mm256_cvtps_pd(_mm_loadu_ps(m + 3)), p2 = _mm256_cvtps_pd(_mm_loadu_ps(m + 4));
    const __m256d two = _mm256_set1_pd(2.0);
    const __m256d d = _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(p2, _mm256_mul_pd(two, p1)), _mm256_mul_pd(two, m1)), m2);
    return _mm256_cvtpd_ps(d);
}

// five_point_difference eight samples a step.
[[gnu::target("avx2")]] void five_point_difference_avx2(const float* m, float* slope, int n) {
    int i = 2;
    for (; i + 8 <= n - 3; i += 8) {
        _mm_storeu_ps(slope + i, four_slopes(m + i - 2));
        _mm_storeu_ps(slope + i + 4, four_slopes(m + i + 2));
    }
    for (; i < n - 3; ++i) {
        const double d = static_cast<double>(m[i + 2]) + 2.0 * m[i + 1] - 2.0 * m[i - 1] - static_cast<double>(m[i - 2]);
        slope[i] = static_cast<float>(d);
    }
    slope[0] = slope[1] = 0.0f;
    slope[n - 3] = slope[n - 2] = slope[n - 1] = 0.0f;
}

const bool has_avx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

// LEAD_SIGNALS, MAGNITUDE and TIME_AXIS over samples from+1..n.
void gather(const RecordingState& rec, const Conditions& conditions, BeatsState& beats, int from, int n) {
    Gather g{};
    for (int m = 0; m < DISPLAY_LEAD_COUNT; ++m) {
        g.column[m] = &rec.samples[0][conditions.DISPLAY_LEADS(m + 1) - 1];
        g.lead[m] = beats.LEAD_SIGNALS[m].data();
    }
    g.magnitude = beats.MAGNITUDE.data();
    g.time = beats.TIME_AXIS.data();
#if defined(__x86_64__)
    if (has_avx2) return gather_rows_avx2(g, from, n);
#endif
    gather_rows(g, from, n);
}

void slope_of(const float* magnitude, float* slope, int n) {
#if defined(__x86_64__)
    if (has_avx2) return five_point_difference_avx2(magnitude, slope, n);
#endif
    five_point_difference(magnitude, slope, n);
}

// The detection over 1..n, with TIME_AXIS, LEAD_SIGNALS and MAGNITUDE
// already right over 1..kept.
void detect(int n, int kept, const RecordingState& rec, const Conditions& conditions, BeatsState& beats) {
    assert(n >= 2 * SEARCH_MARGIN && n <= WHOLE_RUN_LENGTH && kept >= 0);
    float* slope = beats.SLOPE.data();
    float* magnitude = beats.MAGNITUDE.data();

    // The three leads are gathered from their rows first; the arithmetic
    // then runs over contiguous arrays.
    if (kept < n) gather(rec, conditions, beats, kept, n);
    slope_of(magnitude, slope, n);
    beats.SLOPE_MINIMUM = std::min(START_MINIMUM, least(slope + 1, n - 3));  // samples 2..n-2

    std::fill_n(beats.CANDIDATES.data(), CANDIDATE_SLOTS, int16_t{0});
    BlockMinima blocks(slope, SEARCH_MARGIN, n - SEARCH_MARGIN);
    const double threshold = static_cast<double>(conditions.R_RATIO) * static_cast<double>(beats.SLOPE_MINIMUM);
    float last_minimum = beats.SLOPE_MINIMUM;
    for (int k = 1; k < CANDIDATE_SLOTS; ++k) {
        if (!(threshold > static_cast<double>(last_minimum))) break;
        last_minimum = blocks.search(beats.SEARCH_POSITION);
        const int position = beats.SEARCH_POSITION;
        beats.CANDIDATES(k) = beats.SEARCH_POSITION;
        const int from = std::max(1, position - CLEAR_BEFORE);
        const int to = std::min(n, position + CLEAR_AFTER);
        if (from <= to) std::fill(slope + (from - 1), slope + to, 0.0f);
        blocks.changed(from, to);
    }
}

bool same_leads(const Conditions& a, const Conditions& b) {
    for (int m = 1; m <= DISPLAY_LEAD_COUNT; ++m)
        if (a.DISPLAY_LEADS(m) != b.DISPLAY_LEADS(m)) return false;
    return true;
}

}  // namespace

void DETECT_R_WAVES(int n, const RecordingState& rec, const Conditions& conditions, BeatsState& beats) {
    detect(n, 0, rec, conditions, beats);
}

void gather_display_leads(int first, int last, const RecordingState& rec, const Conditions& conditions,
                          BeatsState& beats) {
    assert(first >= 1 && last <= WHOLE_RUN_LENGTH);
    if (first <= last) gather(rec, conditions, beats, first - 1, last);
}

void detect_r_waves_after(int earlier_n, const Conditions& earlier, int n, const RecordingState& rec,
                          const Conditions& conditions, BeatsState& beats) {
    detect(n, same_leads(earlier, conditions) ? std::min(earlier_n, n) : 0, rec, conditions, beats);
}

void detect_all_after(int earlier_n, const Conditions& earlier, const RecordingState& rec,
                      const Conditions& conditions, BeatsState& beats) {
    detect_r_waves_after(earlier_n, earlier, WHOLE_RUN_LENGTH, rec, conditions, beats);
    SORT_CANDIDATES(beats);
    beats.CANDIDATE_COUNT = 0;
    while (beats.CANDIDATE_COUNT < CANDIDATE_SLOTS && beats.SORTED_CANDIDATES(beats.CANDIDATE_COUNT + 1) != 0)
        ++beats.CANDIDATE_COUNT;
}

void SORT_CANDIDATES(BeatsState& beats) {
    std::copy_n(beats.CANDIDATES.data(), CANDIDATE_SLOTS, beats.SORTED_CANDIDATES.data());
    std::sort(beats.SORTED_CANDIDATES.data(), beats.SORTED_CANDIDATES.data() + CANDIDATE_SLOTS,
              std::greater<int16_t>());
}

void COMPUTE_DISPLAY_AMPLITUDE(BeatsState& beats) {
    float amplitude = -START_MINIMUM;
    for (int i = AMPLITUDE_FIRST; i <= AMPLITUDE_LAST; ++i) {
        const float v = std::fabs(beats.LEAD_SIGNALS[0](i));
        if (v > amplitude) amplitude = v;
    }
    beats.DISPLAY_AMPLITUDE = amplitude;
}

bool NO_DATA(const BeatsState& beats) { return beats.DISPLAY_AMPLITUDE == 0.0f; }

}  // namespace atmap::beats
