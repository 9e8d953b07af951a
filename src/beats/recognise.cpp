// Matching of the candidates against the template. The template's half of
// CR (its mean, deviations and standard deviation) is the same for every
// call, and the 21 lags of one candidate are independent accumulations, so
// they run side by side over the window. Every value is rounded exactly as
// CR rounds it: the result equals CR's bit for bit (the tests check this).
// The sums of the candidate's samples need no rounding: 51 samples of 16
// bits never leave the range where single precision holds integers exactly.
#include "beats/recognise.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "beats/correlation.hpp"
#include "beats/detect.hpp"

namespace atmap::beats {

namespace {

constexpr int LAGS = 2 * MAX_LAG + 1;
constexpr int LAG_LANES = 24;                           // LAGS rounded up for whole vectors
constexpr int SPAN = TEMPLATE_LENGTH + 2 * MAX_LAG;     // samples read per candidate
constexpr int HALF = TEMPLATE_CENTRE - 1;               // samples before the centre of a window

struct TemplateTerms {
    double deviation[TEMPLATE_LENGTH];  // x(i) - mean_x
    float s_x;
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
    t.s_x = static_cast<float>(std::sqrt(sum_xx / n));
    return t;
}

// r for the 21 lags of the candidate at p: r[l] is lag l - MAX_LAG.
[[gnu::always_inline]] inline void correlate_lags(const TemplateTerms& t, const RecordingState& rec, int channel, int p, float* r) {
    const double n = TEMPLATE_LENGTH;
    // y[s] is row p - MAX_LAG - HALF + s; the window of lag l starts at y[l].
    double y[SPAN + LAG_LANES] = {};
    const int first_row = p - MAX_LAG - HALF;
    for (int s = 0; s < SPAN; ++s) y[s] = rec.SAMPLES(channel, first_row + s);

    double mean_y[LAG_LANES] = {};
    int64_t sum = 0;
    for (int s = 0; s < TEMPLATE_LENGTH; ++s) sum += static_cast<int64_t>(y[s]);
    for (int l = 0; l < LAGS; ++l) {
        if (l > 0) sum += static_cast<int64_t>(y[l + TEMPLATE_LENGTH - 1]) - static_cast<int64_t>(y[l - 1]);
        const auto sum_y = static_cast<float>(sum);  // exact: |sum| < 2^24
        mean_y[l] = static_cast<float>(sum_y / n);
    }

    float sum_yy[LAG_LANES] = {};
    float sum_xy[LAG_LANES] = {};
    for (int i = 0; i < TEMPLATE_LENGTH; ++i) {
        const double dx = t.deviation[i];
        const double* yi = y + i;
        for (int l = 0; l < LAG_LANES; ++l) {
            const double dy = yi[l] - mean_y[l];
            const double yy = dy * dy;
            const double xy = dy * dx;
            sum_yy[l] = static_cast<float>(sum_yy[l] + yy);
            sum_xy[l] = static_cast<float>(sum_xy[l] + xy);
        }
    }
    for (int l = 0; l < LAGS; ++l) {
        const auto s_y = static_cast<float>(std::sqrt(sum_yy[l] / n));
        const double denominator = n * t.s_x * s_y;
        r[l] = static_cast<float>(sum_xy[l] / denominator);
    }
}

[[gnu::always_inline]] inline BestLag search_lags(const TemplateTerms& terms, const RecordingState& rec, int channel,
                                                  int p) {
    assert(p - MAX_LAG - HALF >= 1 && p + MAX_LAG + HALF <= SAMPLE_ROWS);
    float r[LAGS];
    correlate_lags(terms, rec, channel, p, r);
    BestLag best{0.0f, 0};
    for (int l = 0; l < LAGS; ++l) {
        if (r[l] > best.correlation) best = {r[l], l - MAX_LAG};
    }
    return best;
}

// The search of each candidate in turn, with the lag lanes as wide as the
// machine's vectors: every lane's operations are the same IEEE ones in any
// width (no fused multiply-add is formed), so every clone gives the same bits.
#if defined(__x86_64__)
[[gnu::target_clones("arch=x86-64-v4", "avx2", "default")]]
#endif
void search_all(const TemplateTerms& terms, const RecordingState& rec, int channel, const int32_t* candidates, size_t n,
                BestLag* out) {
    for (size_t k = 0; k < n; ++k) out[k] = search_lags(terms, rec, channel, candidates[k]);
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
    return search_lags(template_terms(window), rec, channel, p);
}

void best_lags(const int32_t* window, int channel, const RecordingState& rec, std::span<const int32_t> candidates,
               std::vector<BestLag>& out) {
    out.resize(candidates.size());
    search_all(template_terms(window), rec, channel, candidates.data(), candidates.size(), out.data());
}

void detect_all(const RecordingState& rec, const Conditions& conditions, BeatsState& beats) {
    DETECT_R_WAVES(WHOLE_RUN_LENGTH, rec, conditions, beats);
    SORT_CANDIDATES(beats);
    beats.CANDIDATE_COUNT = 0;
    while (beats.CANDIDATE_COUNT < CANDIDATE_SLOTS && beats.SORTED_CANDIDATES(beats.CANDIDATE_COUNT + 1) != 0)
        ++beats.CANDIDATE_COUNT;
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
