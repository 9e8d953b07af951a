// The most typical beat by median correlation: the median keeps a few
// ectopic beats (which correlate badly with a normal one, and a normal one
// badly with them) from deciding, as long as most beats are normal.
#include "batch/auto_template.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "beats/detect.hpp"
#include "beats/recognise.hpp"
#include "beats/selection.hpp"

namespace atmap::batch {
namespace {

double median(std::vector<float> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    if (n == 0) return 0.0;
    return n % 2 == 1 ? v[n / 2] : (double(v[n / 2 - 1]) + double(v[n / 2])) / 2.0;
}

}  // namespace

int32_t AUTO_TEMPLATE(const RecordingState& rec, const Conditions& conditions, const BeatsState& beats) {
    std::vector<int32_t> choices;
    for (int k = 1; k <= CANDIDATE_SLOTS && beats.SORTED_CANDIDATES(k) != 0; ++k) {
        const int32_t t = beats.SORTED_CANDIDATES(k);
        if (t >= beats::EARLIEST_SELECTION && t <= beats::LATEST_SELECTION) choices.push_back(t);
    }
    std::sort(choices.begin(), choices.end());

    auto whole = std::make_unique<BeatsState>(beats);
    beats::DETECT_R_WAVES(WHOLE_RUN_LENGTH, rec, conditions, *whole);
    beats::SORT_CANDIDATES(*whole);
    std::vector<int32_t> all;
    for (int k = 1; k <= CANDIDATE_SLOTS && whole->SORTED_CANDIDATES(k) != 0; ++k)
        all.push_back(whole->SORTED_CANDIDATES(k));

    int32_t chosen = 0;
    double best = 0.0;
    for (const int32_t c : choices) {
        beats::TAKE_TEMPLATE(rec, conditions.DISPLAY_LEADS(1), c, *whole);
        std::vector<float> r;
        r.reserve(all.size());
        for (const int32_t p : all) r.push_back(beats::BEST_LAG(*whole, rec, p).correlation);
        const double m = median(std::move(r));
        if (chosen == 0 || m > best) {
            chosen = c;
            best = m;
        }
    }
    return chosen;
}

}  // namespace atmap::batch
