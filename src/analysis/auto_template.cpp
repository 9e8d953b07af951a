// The most typical beat by median correlation: the median keeps a few
// ectopic beats (which correlate badly with a normal one, and a normal one
// badly with them) from deciding, as long as most beats are normal.
#include "analysis/auto_template.hpp"

#include <algorithm>

#include "beats/recognise.hpp"
#include "beats/refine.hpp"
#include "beats/selection.hpp"
#include "common/statistics.hpp"

namespace atmap::analysis {

// Walks the first run's sorted candidates up to the first empty (zero) slot and keeps those inside
// the selection's range; the final sort by time makes the earliest choice come first, which is the
// one most_typical keeps on a tie.
std::vector<int32_t> template_choices(const BeatsState& first_run) {
    std::vector<int32_t> choices;
    for (int k = 1; k <= CANDIDATE_SLOTS && first_run.SORTED_CANDIDATES(k) != 0; ++k) {
        const int32_t t = first_run.SORTED_CANDIDATES(k);
        if (t >= beats::EARLIEST_SELECTION && t <= beats::LATEST_SELECTION) choices.push_back(t);
    }
    std::sort(choices.begin(), choices.end());
    return choices;
}

namespace {

// Every choice's window is searched against every candidate in one call, and each choice is scored
// by the median of its n best-lag correlations.
int32_t most_typical(const std::vector<int32_t>& choices, const RecordingState& rec, int32_t channel,
                     const std::vector<int32_t>& candidates, std::vector<beats::BestLag>* chosen_searches) {
    if (choices.empty()) return 0;
    std::vector<int32_t> windows(choices.size() * TEMPLATE_LENGTH);
    for (size_t c = 0; c < choices.size(); ++c)
        beats::template_window(rec, channel, choices[c], windows.data() + c * TEMPLATE_LENGTH);
    // Choice c's results sit at c*n .. c*n+n-1, in the candidates' order.
    std::vector<beats::BestLag> searched;  // choice c's searches at c * candidates.size()
    beats::best_lags_each(windows, channel, rec, candidates, searched);
    const size_t n = candidates.size();
    size_t chosen = 0;
    double best = 0.0;
    std::vector<double> r(n);  // each correlation as its float
    for (size_t c = 0; c < choices.size(); ++c) {
        for (size_t k = 0; k < n; ++k) r[k] = searched[c * n + k].correlation;
        const double m = median_of(r);
        // The c == 0 test seeds best whatever the first median is; a later choice replaces it only
        // when strictly higher, so with medians 0.8, 0.9, 0.9 index 1 wins.
        if (c == 0 || m > best) {
            chosen = c;
            best = m;
        }
    }
    // The chosen slice is handed back so the matching can reuse these searches instead of
    // repeating them.
    if (chosen_searches) {
        const auto first = searched.begin() + static_cast<std::ptrdiff_t>(chosen * n);
        chosen_searches->assign(first, first + static_cast<std::ptrdiff_t>(n));
    }
    return choices[chosen];
}

// The range of the template window at t on channel.
int32_t window_range(const RecordingState& rec, int32_t channel, int32_t t) {
    int32_t window[TEMPLATE_LENGTH];
    beats::template_window(rec, channel, t, window);
    const auto [lo, hi] = std::minmax_element(window, window + TEMPLATE_LENGTH);
    return *hi - *lo;
}

}  // namespace

int32_t auto_template(const std::vector<int32_t>& choices, const RecordingState& rec, int32_t channel,
                      const BeatsState& whole, std::vector<beats::BestLag>* searched) {
    return most_typical(choices, rec, channel, beats::candidate_times(whole), searched);
}

int32_t refined_auto_template(const std::vector<int32_t>& choices, const RecordingState& rec, int32_t channel,
                              const BeatsState& whole) {
    // Ranges stay in candidate order because the filter below indexes them by k; only the copy is
    // reordered.
    std::vector<int32_t> ranges;
    for (int k = 1; k <= whole.CANDIDATE_COUNT; ++k)
        ranges.push_back(window_range(rec, channel, whole.SORTED_CANDIDATES(k)));
    // Without whole-record candidates no threshold exists, so the choices are compared with an
    // empty candidate list.
    if (ranges.empty()) return most_typical(choices, rec, channel, {}, nullptr);
    std::vector<int32_t> sorted = ranges;
    // The 90th-percentile index: 21 ranges give (20*9)/10 = 18, and a range of 400 there makes the
    // threshold 0.25*400 = 100.
    const size_t at = (sorted.size() - 1) * 9 / 10;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
    const double least = LEAST_RANGE_SHARE * sorted[at];
    std::vector<int32_t> candidates, kept;
    for (int k = 1; k <= whole.CANDIDATE_COUNT; ++k)
        if (ranges[static_cast<size_t>(k - 1)] >= least) candidates.push_back(whole.SORTED_CANDIDATES(k));
    // Choices pass the same threshold, their windows measured again since they need not be among
    // the candidates.
    for (const int32_t c : choices)
        if (window_range(rec, channel, c) >= least) kept.push_back(c);
    // No searches are returned here; the refined matching does its own.
    return most_typical(kept, rec, channel, candidates, nullptr);
}

}  // namespace atmap::analysis
