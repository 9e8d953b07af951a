// Matching of the candidates against the template. The template's half of
// CR (its mean, deviations and standard deviation) is the same for every
// candidate, and a candidate's half (per lag) the same for every template,
// so each is worked out once; the 21 lags of one candidate are independent
// accumulations, so they run side by side over the window. Every value is
// rounded exactly as CR rounds it: the result equals CR's bit for bit (the
// tests check this).
// The sums of the candidate's samples need no rounding: 51 samples of 16
// bits never leave the range where single precision holds integers exactly.
#include "beats/recognise.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "beats/correlation.hpp"
#include "beats/detect.hpp"

namespace atmap::beats {

namespace {

constexpr int LAGS = 2 * MAX_LAG + 1;
constexpr int LAG_LANES = 24;                           // LAGS rounded up for whole vectors
constexpr int SPAN = TEMPLATE_LENGTH + 2 * MAX_LAG;     // samples read per candidate
constexpr int HALF = TEMPLATE_CENTRE - 1;               // samples before the centre of a window

// The lag lanes side by side in vectors of the machine's width, each lane
// the same IEEE operations in any width. A sum in a lane is a float kept as
// a double: each step adds in double and rounds to float, as CR does.
// (Vectors pass by reference: by value, one wider than the default target's
// would change how it is passed.)

// Four lanes in generic vectors: two SSE2 registers.
struct Lanes4 {
    using Vector = double __attribute__((vector_size(32)));
    using Floats = float __attribute__((vector_size(16)));
    static constexpr int WIDTH = 4;
    [[gnu::always_inline]] static void add_rounded(Vector& a, const Vector& b) {
        a = __builtin_convertvector(__builtin_convertvector(a + b, Floats), Vector);
    }
};

#if defined(__x86_64__)
// GCC splits the generic widening of floats to doubles in two halves and
// joins them; the intrinsics below convert in one instruction each. (Not
// always_inline: the kernel's templates are of the default target until
// they are inlined into a version of a wider one, which then inlines these.)

// Four lanes: one AVX2 register.
struct Lanes4Avx {
    using Vector = __m256d;
    static constexpr int WIDTH = 4;
    [[gnu::target("avx2")]] static void add_rounded(Vector& a, const Vector& b) {
        a = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(a, b)));
    }
};

// Eight lanes: one AVX-512 register.
struct Lanes8 {
    using Vector = __m512d;
    static constexpr int WIDTH = 8;
    [[gnu::target("avx512f")]] static void add_rounded(Vector& a, const Vector& b) {
        // Full masks over zeros: the unmasked forms' undefined sources trip
        // GCC 12's uninitialised-use warning.
        const __m256 rounded = _mm512_mask_cvtpd_ps(_mm256_setzero_ps(), 0xFF, _mm512_add_pd(a, b));
        a = _mm512_mask_cvtps_pd(_mm512_setzero_pd(), 0xFF, rounded);
    }
};
#endif

template <class V>
[[gnu::always_inline]] inline void load(typename V::Vector& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

struct TemplateTerms {
    double deviation[TEMPLATE_LENGTH];  // x(i) - mean_x
    double n_s_x;                       // n * s_x, the first product of CR's denominator
};

TemplateTerms template_terms(const int32_t* x) {
    TemplateTerms t{};
    const double n = TEMPLATE_LENGTH;
    float sum_x = 0.0f;
    for (int i = 0; i < TEMPLATE_LENGTH; ++i) sum_x = static_cast<float>(static_cast<double>(sum_x) + x[i]);
    const auto mean_x = static_cast<float>(sum_x / n);
    float sum_xx = 0.0f;
    for (int i = 0; i < TEMPLATE_LENGTH; ++i) {
        t.deviation[i] = static_cast<double>(x[i]) - mean_x;
        const double xx = t.deviation[i] * t.deviation[i];
        sum_xx = static_cast<float>(sum_xx + xx);
    }
    const auto s_x = static_cast<float>(std::sqrt(sum_xx / n));
    t.n_s_x = n * s_x;
    return t;
}

// A candidate's samples and per-lag means: y[s] is row p - MAX_LAG - HALF
// + s, and the window of lag l starts at y[l].
struct CandidateWindow {
    double y[SPAN + LAG_LANES];
    double mean_y[LAG_LANES];
    double deviation[TEMPLATE_LENGTH][LAG_LANES];  // y(i + l) - mean_y(l), kept by a first pass
};

[[gnu::always_inline]] inline void candidate_window(const RecordingState& rec, int channel, int p, CandidateWindow& c) {
    assert(p - MAX_LAG - HALF >= 1 && p + MAX_LAG + HALF <= SAMPLE_ROWS);
    const double n = TEMPLATE_LENGTH;
    // One walk down the channel's column (frames CHANNELS samples apart),
    // summing the first window on the way.
    int32_t row_y[SPAN];
    const int16_t* column = &rec.samples[p - MAX_LAG - HALF - 1][channel - 1];
    int64_t sum = 0;
    for (int s = 0; s < TEMPLATE_LENGTH; ++s) {
        const int32_t v = column[s * CHANNELS];
        row_y[s] = v;
        c.y[s] = v;
        sum += v;
    }
    for (int s = TEMPLATE_LENGTH; s < SPAN; ++s) {
        const int32_t v = column[s * CHANNELS];
        row_y[s] = v;
        c.y[s] = v;
    }
    for (int s = SPAN; s < SPAN + LAG_LANES; ++s) c.y[s] = 0.0;

    for (int l = 0; l < LAGS; ++l) {
        if (l > 0) sum += row_y[l + TEMPLATE_LENGTH - 1] - row_y[l - 1];
        const auto sum_y = static_cast<float>(sum);  // exact: |sum| < 2^24
        c.mean_y[l] = static_cast<float>(sum_y / n);
    }
    for (int l = LAGS; l < LAG_LANES; ++l) c.mean_y[l] = 0.0;
}

// A candidate's passes: the first sums its squares too, and keeps its
// deviations when later passes follow, which read them back.
enum class Pass { only, keeping, later };

// One pass over the candidate's window: the sums of products with templates
// t[0..G) and, in a first pass, the candidate's sum of squares. Each sum is
// a chain of dependent roundings: the more of them side by side, the busier
// the vector units, as long as they stay in registers.
template <class V, int G, Pass P>
[[gnu::always_inline]] inline void accumulate(CandidateWindow& c, const TemplateTerms* t, typename V::Vector* sum_yy,
                                              typename V::Vector (*sum_xy)[LAG_LANES / V::WIDTH]) {
    using Vector = typename V::Vector;
    constexpr int BLOCKS = LAG_LANES / V::WIDTH;
    constexpr bool YY = P != Pass::later;
    for (int g = 0; g < G; ++g)
        for (int b = 0; b < BLOCKS; ++b) sum_xy[g][b] = Vector{};
    if (YY)
        for (int b = 0; b < BLOCKS; ++b) sum_yy[b] = Vector{};
    for (int i = 0; i < TEMPLATE_LENGTH; ++i) {
#pragma GCC unroll 6
        for (int b = 0; b < BLOCKS; ++b) {
            Vector dy;
            if (P == Pass::later) {
                load<V>(dy, c.deviation[i] + b * V::WIDTH);
            } else {
                Vector mean;
                load<V>(dy, c.y + i + b * V::WIDTH);
                load<V>(mean, c.mean_y + b * V::WIDTH);
                dy -= mean;
                if (P == Pass::keeping) std::memcpy(c.deviation[i] + b * V::WIDTH, &dy, sizeof dy);
            }
            if (YY) {
                const Vector yy = dy * dy;
                V::add_rounded(sum_yy[b], yy);
            }
#pragma GCC unroll 8
            for (int g = 0; g < G; ++g) {
                const Vector xy = dy * t[g].deviation[i];
                V::add_rounded(sum_xy[g][b], xy);
            }
        }
    }
}

// accumulate<V, g, P> for a g of 1..MAX known only at run time.
template <class V, int MAX, Pass P>
[[gnu::always_inline]] inline void accumulate(int g, CandidateWindow& c, const TemplateTerms* t,
                                              typename V::Vector* sum_yy,
                                              typename V::Vector (*sum_xy)[LAG_LANES / V::WIDTH]) {
    if constexpr (MAX > 1) {
        if (g < MAX) return accumulate<V, MAX - 1, P>(g, c, t, sum_yy, sum_xy);
    }
    accumulate<V, MAX, P>(c, t, sum_yy, sum_xy);
}

// The best of r over the 21 lags from one template's sums with s_y (as
// floats), the earliest lag winning a tie (0 and lag 0 when no r is positive).
template <class V>
[[gnu::always_inline]] inline BestLag best_of_lags(const TemplateTerms& t, const double* s_y,
                                                   const typename V::Vector* sum_xy) {
    double sums[LAG_LANES];
    std::memcpy(sums, sum_xy, sizeof sums);
    float r[LAG_LANES];
    for (int l = 0; l < LAG_LANES; ++l) {
        const double denominator = t.n_s_x * s_y[l];
        r[l] = static_cast<float>(sums[l] / denominator);
    }
    BestLag best{0.0f, 0};
    for (int l = 0; l < LAGS; ++l) {
        if (r[l] > best.correlation) best = {r[l], l - MAX_LAG};
    }
    return best;
}

// The searches of each candidate in turn with each template: out[w * n + k]
// is template w's with candidate k. The candidate's half of CR (its window,
// means, deviations and s_y) is worked out once, in the pass of its first
// FIRST templates; the others follow REST at a time.
template <class V, int FIRST, int REST>
[[gnu::always_inline]] inline void search(const TemplateTerms* terms, size_t templates, const RecordingState& rec,
                                          int channel, const int32_t* candidates, size_t n, BestLag* out) {
    using Vector = typename V::Vector;
    constexpr int BLOCKS = LAG_LANES / V::WIDTH;
    static_assert(BLOCKS * V::WIDTH == LAG_LANES);
    if (templates == 0) return;
    const double size = TEMPLATE_LENGTH;
    CandidateWindow c;
    for (size_t k = 0; k < n; ++k) {
        candidate_window(rec, channel, candidates[k], c);
        Vector sum_yy[BLOCKS], sum_xy[std::max(FIRST, REST)][BLOCKS];
        const int first = static_cast<int>(std::min<size_t>(FIRST, templates));
        if (templates > static_cast<size_t>(first))
            accumulate<V, FIRST, Pass::keeping>(first, c, terms, sum_yy, sum_xy);
        else
            accumulate<V, FIRST, Pass::only>(first, c, terms, sum_yy, sum_xy);
        double yy[LAG_LANES], s_y[LAG_LANES] = {};
        std::memcpy(yy, sum_yy, sizeof yy);
        for (int l = 0; l < LAGS; ++l) s_y[l] = static_cast<float>(std::sqrt(yy[l] / size));
        for (int j = 0; j < first; ++j) out[j * n + k] = best_of_lags<V>(terms[j], s_y, sum_xy[j]);
        for (size_t w = first; w < templates; w += REST) {
            const int g = static_cast<int>(std::min<size_t>(REST, templates - w));
            accumulate<V, REST, Pass::later>(g, c, terms + w, nullptr, sum_xy);
            for (int j = 0; j < g; ++j) out[(w + j) * n + k] = best_of_lags<V>(terms[w + j], s_y, sum_xy[j]);
        }
    }
}

// One version per vector width, each with the groups whose sums its
// registers hold (a sum's 24 lanes take three AVX-512 registers, six AVX2
// ones): with AVX-512 the usual three to six choices of the automatic
// template in a single pass. Every lane's operations are the same IEEE
// ones in any width (no fused multiply-add is formed), so every version
// gives the same bits.
using SearchAll = void (*)(const TemplateTerms*, size_t, const RecordingState&, int, const int32_t*, size_t, BestLag*);

void search_plain(const TemplateTerms* terms, size_t templates, const RecordingState& rec, int channel,
                  const int32_t* candidates, size_t n, BestLag* out) {
    search<Lanes4, 1, 1>(terms, templates, rec, channel, candidates, n, out);
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void search_avx2(const TemplateTerms* terms, size_t templates, const RecordingState& rec,
                                         int channel, const int32_t* candidates, size_t n, BestLag* out) {
    search<Lanes4Avx, 1, 2>(terms, templates, rec, channel, candidates, n, out);
}

[[gnu::target("arch=x86-64-v4")]] void search_avx512(const TemplateTerms* terms, size_t templates,
                                                     const RecordingState& rec, int channel,
                                                     const int32_t* candidates, size_t n, BestLag* out) {
    search<Lanes8, 6, 6>(terms, templates, rec, channel, candidates, n, out);
}
#endif

// The version of `width`, or of the widest the machine runs; nullptr when
// it cannot run the one asked for.
SearchAll search_version(SearchWidth width) {
#if defined(__x86_64__)
    // The features of x86-64-v4 one by one: clang knows no level names here.
    // Read once: every search asks.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl");
    switch (width) {
        case SearchWidth::widest: return avx512 ? search_avx512 : avx2 ? search_avx2 : search_plain;
        case SearchWidth::avx512: return avx512 ? search_avx512 : nullptr;
        case SearchWidth::avx2: return avx2 ? search_avx2 : nullptr;
        case SearchWidth::plain: return search_plain;
    }
    return nullptr;
#else
    return width == SearchWidth::widest || width == SearchWidth::plain ? search_plain : nullptr;
#endif
}

void search_all(const TemplateTerms* terms, size_t templates, const RecordingState& rec, int channel,
                const int32_t* candidates, size_t n, BestLag* out) {
    search_version(SearchWidth::widest)(terms, templates, rec, channel, candidates, n, out);
}

// One decision of the matching on candidate k's best lag.
void decide(const Conditions& conditions, BeatsState& beats, int k, const BestLag& best, const MatchObserver& on_match) {
    const int p = beats.SORTED_CANDIDATES(k);
    beats.BEST_CORRELATION = best.correlation;
    beats.TIME_DIF = best.time_dif;
    const bool accepted = beats.BEST_CORRELATION >= conditions.CORR_MIN;
    beats.SORTED_CANDIDATES(k) = accepted ? static_cast<int16_t>(p + beats.TIME_DIF) : int16_t{0};
    if (on_match) on_match({k, beats.BEST_CORRELATION, beats.TIME_DIF, beats.SORTED_CANDIDATES(k)});
}

}  // namespace

BestLag best_lag(const BeatsState& beats, const RecordingState& rec, int p) {
    return best_lag(beats.TEMPLATE.data(), beats.TEMPLATE_CHANNEL, rec, p);
}

BestLag best_lag(const int32_t* window, int channel, const RecordingState& rec, int p) {
    const TemplateTerms t = template_terms(window);
    const int32_t candidate = p;
    BestLag best;
    search_all(&t, 1, rec, channel, &candidate, 1, &best);
    return best;
}

void best_lags(const int32_t* window, int channel, const RecordingState& rec, std::span<const int32_t> candidates,
               std::vector<BestLag>& out) {
    out.resize(candidates.size());
    const TemplateTerms t = template_terms(window);
    search_all(&t, 1, rec, channel, candidates.data(), candidates.size(), out.data());
}

bool best_lags_each(std::span<const int32_t> windows, int channel, const RecordingState& rec,
                    std::span<const int32_t> candidates, std::vector<BestLag>& out, SearchWidth width) {
    assert(windows.size() % TEMPLATE_LENGTH == 0);
    const SearchAll version = search_version(width);
    if (!version) return false;
    const size_t templates = windows.size() / TEMPLATE_LENGTH;
    std::vector<TemplateTerms> terms(templates);
    for (size_t w = 0; w < templates; ++w) terms[w] = template_terms(windows.data() + w * TEMPLATE_LENGTH);
    out.resize(templates * candidates.size());
    version(terms.data(), templates, rec, channel, candidates.data(), candidates.size(), out.data());
    return true;
}

void detect_all(const RecordingState& rec, const Conditions& conditions, BeatsState& beats) {
    detect_all_after(0, conditions, rec, conditions, beats);  // nothing gathered before
}

std::vector<int32_t> candidate_times(const BeatsState& beats) {
    std::vector<int32_t> times(static_cast<size_t>(beats.CANDIDATE_COUNT));
    for (int k = 1; k <= beats.CANDIDATE_COUNT; ++k) times[static_cast<size_t>(k - 1)] = beats.SORTED_CANDIDATES(k);
    return times;
}

void match_detected(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                    const MatchObserver& on_match) {
    const int channel = beats.TEMPLATE_CHANNEL;
    assert(channel >= 1 && channel <= CHANNELS);
    // A candidate's search reads only its own time, which no earlier decision changes.
    std::vector<BestLag> searched;
    best_lags(beats.TEMPLATE.data(), channel, rec, candidate_times(beats), searched);
    match_searched(conditions, beats, searched, on_match);
}

void match_searched(const Conditions& conditions, BeatsState& beats, std::span<const BestLag> searched,
                    const MatchObserver& on_match) {
    assert(static_cast<int32_t>(searched.size()) == beats.CANDIDATE_COUNT);
    for (int k = 1; k <= beats.CANDIDATE_COUNT; ++k)
        decide(conditions, beats, k, searched[static_cast<size_t>(k - 1)], on_match);
}

void match_candidates(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                      const MatchObserver& on_match) {
    detect_all(rec, conditions, beats);
    match_detected(rec, conditions, beats, on_match);
}

}  // namespace atmap::beats
