/*
 * Matches beats by a refined pass: peaks of the template slid over the whole record that no
 * detected candidate is near are added to SORTED_CANDIDATES, and each candidate is then aligned
 * over ±REFINE_REACH ms against TEMPLATE. Alignments closer than MIN_BEAT_SPACING keep the better
 * correlation, and beats unlike the median 64-lead beat are rejected. Where enough beats pass,
 * TEMPLATE is replaced by their median window and the whole pass is repeated from the detected
 * list with a least correlation taken from that median. Only after that are SORTED_CANDIDATES,
 * BEST_CORRELATION and TIME_DIF written and each outcome reported to the observer.
 */
#include "beats/refine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "beats/correlation.hpp"
#include "common/statistics.hpp"

namespace atmap::beats {

namespace {

// Rows compared around a beat, centre included: with MORPHOLOGY_HALF 80, 2 * 80 + 1 = 161.
constexpr int MORPHOLOGY_LENGTH = 2 * MORPHOLOGY_HALF + 1;

// A beat's 64 leads around `t`, each less its own mean over the window, so
// that wander does not count; rows beyond the record repeat its edge.
std::vector<double> beat_shape(const RecordingState& rec, int32_t t) {
    std::vector<double> shape(static_cast<size_t>(LEADS) * MORPHOLOGY_LENGTH);
    for (int lead = 1; lead <= LEADS; ++lead) {
        double* x = shape.data() + static_cast<size_t>(lead - 1) * MORPHOLOGY_LENGTH;
        double sum = 0.0;
        for (int d = 0; d < MORPHOLOGY_LENGTH; ++d) {
            // Rows outside 1..WHOLE_RUN_LENGTH are clamped, so for t = 10 every row below 1 reads
            // row 1.
            const int row = std::clamp(t - MORPHOLOGY_HALF + d, 1, WHOLE_RUN_LENGTH);
            x[d] = rec.SAMPLES(lead + LEAD_CHANNEL_OFFSET, row);
            sum += x[d];
        }
        const double mean = sum / MORPHOLOGY_LENGTH;
        for (int d = 0; d < MORPHOLOGY_LENGTH; ++d) x[d] -= mean;
    }
    return shape;
}

// y must have at least x.size() values; when either side has no spread the result is 0, not a
// division by zero.
double pearson(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0.0, sy = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
    }
    const double mx = sx / n, my = sy / n;
    double xx = 0.0, yy = 0.0, xy = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        xx += (x[i] - mx) * (x[i] - mx);
        yy += (y[i] - my) * (y[i] - my);
        xy += (x[i] - mx) * (y[i] - my);
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Pearson's r of the template with the window centred on every row from
// `first` to `last` (in double: only where its peaks lie matters here).
std::vector<double> slide(const int32_t* templ, int channel, const RecordingState& rec, int first, int last) {
    // Samples ahead of the centre, so the window for row t starts at t - before.
    constexpr int before = TEMPLATE_CENTRE - 1;
    double x[TEMPLATE_LENGTH];
    double mean_x = 0.0;
    for (int i = 0; i < TEMPLATE_LENGTH; ++i) mean_x += templ[i];
    mean_x /= TEMPLATE_LENGTH;
    double xx = 0.0;
    for (int i = 0; i < TEMPLATE_LENGTH; ++i) {
        x[i] = templ[i] - mean_x;
        xx += x[i] * x[i];
    }
    // Holds every sample any window touches, from first - before up to last - before +
    // TEMPLATE_LENGTH - 1; window t is y[t..t + TEMPLATE_LENGTH - 1].
    std::vector<double> y(static_cast<size_t>(last - first + TEMPLATE_LENGTH));
    for (size_t i = 0; i < y.size(); ++i) y[i] = rec.SAMPLES(channel, first - before + static_cast<int>(i));
    std::vector<double> r(static_cast<size_t>(last - first + 1), 0.0);
    for (size_t t = 0; t < r.size(); ++t) {
        const double* w = y.data() + t;
        double sum = 0.0, squares = 0.0, xy = 0.0;
        for (int i = 0; i < TEMPLATE_LENGTH; ++i) {
            sum += w[i];
            squares += w[i] * w[i];
            xy += x[i] * w[i];
        }
        // Sum of squared deviations from the window mean. xy needs no centring of w because the
        // centred x sums to zero.
        const double yy = squares - sum * sum / TEMPLATE_LENGTH;
        // A flat template or window leaves r at 0.
        if (xx > 0.0 && yy > 0.0) r[t] = xy / std::sqrt(xx * yy);
    }
    return r;
}

}  // namespace

Conditions refined_detection(const Conditions& conditions) {
    Conditions c = conditions;
    // min keeps a ratio the caller already set lower than REFINE_RATIO.
    c.R_RATIO = std::min(c.R_RATIO, REFINE_RATIO);
    return c;
}

std::vector<int32_t> template_peaks(const int32_t* templ, int channel, const RecordingState& rec, float corr_min) {
    constexpr int first = SEARCH_MARGIN, last = WHOLE_RUN_LENGTH - SEARCH_MARGIN;
    const std::vector<double> r = slide(templ, channel, rec, first, last);
    std::vector<int> peaks;
    // Only local maxima count, and the two end rows never do; each row of a plateau passes, but
    // the spacing filter below keeps just one of them.
    for (size_t t = 1; t + 1 < r.size(); ++t)
        if (r[t] >= corr_min && r[t] >= r[t - 1] && r[t] >= r[t + 1]) peaks.push_back(static_cast<int>(t));
    // Highest correlation first; stable_sort keeps equal peaks in time order, so the earlier wins
    // a tie.
    std::stable_sort(peaks.begin(), peaks.end(),
                     [&r](int a, int b) { return r[static_cast<size_t>(a)] > r[static_cast<size_t>(b)]; });
    std::vector<int32_t> taken;
    for (const int i : peaks) {
        const int32_t t = first + i;
        // Greedy spacing: peaks at 1000 (r 0.95) and 1100 (r 0.90) are 100 < MIN_BEAT_SPACING
        // apart, so only 1000 is taken.
        if (std::none_of(taken.begin(), taken.end(), [t](int32_t u) { return std::abs(u - t) < MIN_BEAT_SPACING; }))
            taken.push_back(t);
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

void add_template_peaks(const RecordingState& rec, float least, BeatsState& beats) {
    std::vector<int16_t> times(beats.SORTED_CANDIDATES.data(), beats.SORTED_CANDIDATES.data() + beats.CANDIDATE_COUNT);
    const size_t detected = times.size();
    for (const int32_t t : template_peaks(beats.TEMPLATE.data(), beats.TEMPLATE_CHANNEL, rec, least)) {
        // Nearness is checked only against the detected candidates, within REFINE_REACH inclusive.
        // Added peaks are already spaced by template_peaks.
        const bool near = std::any_of(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(detected),
                                      [t](int16_t u) { return std::abs(u - t) <= REFINE_REACH; });
        // Additions stop once the list holds CANDIDATE_SLOTS - 1 entries.
        if (!near && times.size() < CANDIDATE_SLOTS - 1) times.push_back(static_cast<int16_t>(t));
    }
    // Descending, so SORTED_CANDIDATES(1) is again the latest.
    std::sort(times.begin(), times.end(), std::greater<int16_t>());
    // Clears the whole table so that entries beyond the new count read 0.
    std::fill_n(beats.SORTED_CANDIDATES.data(), CANDIDATE_SLOTS, int16_t{0});
    std::copy(times.begin(), times.end(), beats.SORTED_CANDIDATES.data());
    beats.CANDIDATE_COUNT = static_cast<int32_t>(times.size());
}

BestLag best_lag_within(const BeatsState& beats, const RecordingState& rec, int p, int reach) {
    return best_lag_within(beats.TEMPLATE.data(), beats.TEMPLATE_CHANNEL, rec, p, reach);
}

BestLag best_lag_within(const int32_t* templ, int channel, const RecordingState& rec, int p, int reach) {
    BestLag best{0.0f, 0};
    int32_t window[TEMPLATE_LENGTH];
    for (int lag = -reach; lag <= reach; ++lag) {
        // Places the template's TEMPLATE_CENTRE-th sample on row p + lag, as take_median_template
        // lays its windows.
        const int first = p + lag + 1 - TEMPLATE_CENTRE;
        // Lags whose window would run off the record are skipped. When none fits, the result stays
        // correlation 0 at lag 0.
        if (first < 1 || first + TEMPLATE_LENGTH - 1 > WHOLE_RUN_LENGTH) continue;
        for (int i = 0; i < TEMPLATE_LENGTH; ++i) window[i] = rec.SAMPLES(channel, first + i);
        float r = 0.0f;
        CR(templ, window, r, TEMPLATE_LENGTH);
        // The nearer lag wins a tie, as the classic search's first lag does within its reach.
        if (r > best.correlation || (r == best.correlation && r > 0.0f && std::abs(lag) < std::abs(best.time_dif)))
            best = {r, lag};
    }
    return best;
}

std::vector<double> median_beat_correlations(const RecordingState& rec, const std::vector<int32_t>& times) {
    std::vector<std::vector<double>> shapes;
    shapes.reserve(times.size());
    for (const int32_t t : times) shapes.push_back(beat_shape(rec, t));
    std::vector<double> median(static_cast<size_t>(LEADS) * MORPHOLOGY_LENGTH);
    std::vector<double> column(times.size());
    for (size_t i = 0; i < median.size(); ++i) {
        for (size_t b = 0; b < shapes.size(); ++b) column[b] = shapes[b][i];
        median[i] = median_of(column);
    }
    std::vector<double> r;
    for (const auto& s : shapes) r.push_back(pearson(s, median));
    return r;
}

namespace {

// The outcomes of the candidates in SORTED_CANDIDATES(1..CANDIDATE_COUNT)
// against TEMPLATE, the table unchanged.
std::vector<MatchOutcome> decide(const RecordingState& rec, float least, const BeatsState& beats) {
    std::vector<MatchOutcome> outcomes;
    for (int k = 1; k <= beats.CANDIDATE_COUNT; ++k) {
        // SORTED_CANDIDATES is 1-based and latest first.
        const int p = beats.SORTED_CANDIDATES(k);
        const BestLag best = best_lag_within(beats, rec, p, REFINE_REACH);
        // A rejected outcome keeps its correlation and lag but has time 0.
        const bool alike = best.correlation >= least;
        outcomes.push_back(
            {k, best.correlation, best.time_dif, alike ? static_cast<int16_t>(p + best.time_dif) : int16_t{0}});
    }

    // Two candidates aligned onto one beat: the better correlation stays.
    for (size_t i = 0; i < outcomes.size(); ++i)
        for (size_t j = 0; j < i && outcomes[i].time != 0; ++j) {
            // Only earlier outcomes that are still accepted are compared; the loop stops as soon
            // as outcome i is dropped.
            if (outcomes[j].time == 0 || std::abs(outcomes[j].time - outcomes[i].time) >= MIN_BEAT_SPACING) continue;
            // Strictly better wins, so on a tie the earlier entry, the later candidate, stays.
            if (outcomes[i].correlation > outcomes[j].correlation) outcomes[j].time = 0;
            else outcomes[i].time = 0;
        }

    // Beats unlike the median beat over the 64 leads are not the template's kind.
    std::vector<size_t> alike;
    std::vector<int32_t> times;
    // alike and times run in step, so r[b] below belongs to outcomes[alike[b]].
    for (size_t i = 0; i < outcomes.size(); ++i)
        if (outcomes[i].time != 0) {
            alike.push_back(i);
            times.push_back(outcomes[i].time);
        }
    if (alike.size() >= MIN_MEDIAN_BEATS) {
        const std::vector<double> r = median_beat_correlations(rec, times);
        // The cut is never above LIKE_MEDIAN_BEAT. A median r of 0.99 gives min(0.9, 0.84) = 0.84.
        const double unlike_below = std::min(LIKE_MEDIAN_BEAT, median_of(r) - MEDIAN_BEAT_MARGIN);
        for (size_t b = 0; b < alike.size(); ++b)
            if (r[b] < unlike_below) outcomes[alike[b]].time = 0;
    }
    return outcomes;
}

// TEMPLATE becomes the median of the beats' windows on its channel.
void take_median_template(const RecordingState& rec, const std::vector<MatchOutcome>& outcomes, BeatsState& beats) {
    std::vector<double> column;
    for (int i = 0; i < TEMPLATE_LENGTH; ++i) {
        column.clear();
        for (const MatchOutcome& m : outcomes)
            if (m.time != 0) column.push_back(rec.SAMPLES(beats.TEMPLATE_CHANNEL, m.time + i + 1 - TEMPLATE_CENTRE));
        // Rounded to the nearest integer, as TEMPLATE holds int32_t.
        beats.TEMPLATE.data()[i] = static_cast<int32_t>(std::lround(median_of(column)));
    }
}

// Rewrites the table the way add_template_peaks finishes it; the caller supplies the order.
void list_candidates(const std::vector<int16_t>& times, BeatsState& beats) {
    std::fill_n(beats.SORTED_CANDIDATES.data(), CANDIDATE_SLOTS, int16_t{0});
    std::copy(times.begin(), times.end(), beats.SORTED_CANDIDATES.data());
    beats.CANDIDATE_COUNT = static_cast<int32_t>(times.size());
}

}  // namespace

RefinedMatch match_refined(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                           const MatchObserver& on_match) {
    // Precondition: a template channel has been selected.
    assert(beats.TEMPLATE_CHANNEL >= 1 && beats.TEMPLATE_CHANNEL <= CHANNELS);
    // Kept because add_template_peaks rewrites SORTED_CANDIDATES, and the second pass must start
    // from the same detected list.
    const std::vector<int16_t> detected(beats.SORTED_CANDIDATES.data(),
                                        beats.SORTED_CANDIDATES.data() + beats.CANDIDATE_COUNT);
    RefinedMatch result;
    // The first pass decides with CORR_MIN as it stands.
    result.least = conditions.CORR_MIN;
    add_template_peaks(rec, result.least, beats);
    std::vector<MatchOutcome> outcomes = decide(rec, result.least, beats);
    // Once more with the median of the accepted beats as the template: less
    // noisy than one beat, and of the kind most beats are even where the
    // template beat was not. A beat's correlation with it is bounded by the
    // recording's noise, so the least correlation follows how well those
    // beats correlate with it.
    std::vector<int32_t> accepted;
    for (const MatchOutcome& m : outcomes)
        if (m.time != 0) accepted.push_back(m.time);
    if (accepted.size() >= MIN_MEDIAN_BEATS) {
        take_median_template(rec, outcomes, beats);
        std::vector<double> r;
        // Each accepted beat's correlation with the new median template, searched again over
        // ±REFINE_REACH.
        for (const int32_t t : accepted) r.push_back(best_lag_within(beats, rec, t, REFINE_REACH).correlation);
        // If CORR_MIN were 0.95, a median of 0.97 would give min(0.95, max(0.9, 0.92)) = 0.92.
        result.least = static_cast<float>(
            std::min(static_cast<double>(conditions.CORR_MIN), std::max(LEAST_FLOOR, median_of(r) - LEAST_MARGIN)));
        // Without this, the first pass's added peaks would count as detected candidates in the
        // nearness check.
        list_candidates(detected, beats);
        add_template_peaks(rec, result.least, beats);
        outcomes = decide(rec, result.least, beats);
    }
    for (MatchOutcome& m : outcomes) {
        // The candidate time is recorded before its slot is overwritten.
        result.candidates.push_back(beats.SORTED_CANDIDATES(m.k));
        beats.SORTED_CANDIDATES(m.k) = m.time;
        // Each outcome overwrites these fields, so after the loop they hold the earliest
        // candidate's values.
        beats.BEST_CORRELATION = m.correlation;
        beats.TIME_DIF = m.time_dif;
        if (on_match) on_match(m);
    }
    return result;
}

}  // namespace atmap::beats
