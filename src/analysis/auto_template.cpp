// The most typical beat by median correlation: the median keeps a few
// ectopic beats (which correlate badly with a normal one, and a normal one
// badly with them) from deciding, as long as most beats are normal.
#include "analysis/auto_template.hpp"

#include <algorithm>

#include "beats/recognise.hpp"
#include "beats/selection.hpp"

namespace atmap::analysis {
namespace {

double median(std::vector<float> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    if (n == 0) return 0.0;
    return n % 2 == 1 ? v[n / 2] : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2.0;
}

}  // namespace

std::vector<int32_t> template_choices(const BeatsState& first_run) {
    std::vector<int32_t> choices;
    for (int k = 1; k <= CANDIDATE_SLOTS && first_run.SORTED_CANDIDATES(k) != 0; ++k) {
        const int32_t t = first_run.SORTED_CANDIDATES(k);
        if (t >= beats::EARLIEST_SELECTION && t <= beats::LATEST_SELECTION) choices.push_back(t);
    }
    std::sort(choices.begin(), choices.end());
    return choices;
}

int32_t auto_template(const std::vector<int32_t>& choices, const RecordingState& rec, int32_t channel,
                      const BeatsState& whole) {
    int32_t chosen = 0;
    double best = 0.0;
    int32_t window[TEMPLATE_LENGTH];
    std::vector<float> r;
    for (const int32_t c : choices) {
        beats::template_window(rec, channel, c, window);
        r.clear();
        for (int k = 1; k <= whole.CANDIDATE_COUNT; ++k)
            r.push_back(beats::best_lag(window, channel, rec, whole.SORTED_CANDIDATES(k)).correlation);
        const double m = median(r);
        if (chosen == 0 || m > best) {
            chosen = c;
            best = m;
        }
    }
    return chosen;
}

}  // namespace atmap::analysis
