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

namespace atmap::beats {

namespace {

constexpr int BLOCK = 64;  // samples per block of the search window
constexpr int MAX_BLOCKS = (WHOLE_RUN_LENGTH + BLOCK - 1) / BLOCK;

// Least of n floats (no NaN among them), with independent lanes so the
// comparisons do not wait on each other.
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

}  // namespace

void DETECT_R_WAVES(int n, const RecordingState& rec, const Conditions& conditions, BeatsState& beats) {
    assert(n >= 2 * SEARCH_MARGIN && n <= WHOLE_RUN_LENGTH);
    const int c1 = conditions.DISPLAY_LEADS(1);
    const int c2 = conditions.DISPLAY_LEADS(2);
    const int c3 = conditions.DISPLAY_LEADS(3);
    float* slope = beats.SLOPE.data();
    float* magnitude = beats.MAGNITUDE.data();

    // The three leads are gathered from their rows first; the arithmetic
    // then runs over contiguous arrays.
    for (int i = 1; i <= n; ++i) {
        beats.TIME_AXIS(i) = static_cast<float>(i);
        beats.LEAD_SIGNALS[0](i) = rec.SAMPLES(c1, i);
        beats.LEAD_SIGNALS[1](i) = rec.SAMPLES(c2, i);
        beats.LEAD_SIGNALS[2](i) = rec.SAMPLES(c3, i);
    }
    sum_of_squares(beats.LEAD_SIGNALS[0].data(), beats.LEAD_SIGNALS[1].data(), beats.LEAD_SIGNALS[2].data(), magnitude,
                   n);
    five_point_difference(magnitude, slope, n);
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
