// Whole-record beat recognition: the candidates of the 32 seconds are
// matched against the template beat over lags of -10..+10 ms; a candidate
// whose best correlation reaches CORR_MIN is kept and moved to its best lag.
// The matching decides only: what becomes of each candidate is reported to
// an observer, and the caller logs it or not. The caller checks that a
// template has been selected (TEMPLATE_CHANNEL 1..72) before calling.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "common/state.hpp"

namespace atmap::beats {

// What the matching decided for one candidate.
struct MatchOutcome {
    int32_t k;          // index in SORTED_CANDIDATES, 1 = the latest candidate
    float correlation;  // BEST_CORRELATION over the 21 lags
    int32_t time_dif;   // lag (ms) of the best correlation
    int16_t time;       // the aligned time, 0 when rejected
};
using MatchObserver = std::function<void(const MatchOutcome&)>;

// The best correlation of TEMPLATE with the candidate at row p over the
// lags -10..+10 ms and that lag, as the matching finds it (0 and lag 0 when
// no lag correlates positively).
struct BestLag {
    float correlation;
    int32_t time_dif;
};
BestLag best_lag(const BeatsState& beats, const RecordingState& rec, int p);
// The same for a template window of channel that is not (yet) the state's:
// TEMPLATE_LENGTH samples, as TAKE_TEMPLATE would take them.
BestLag best_lag(const int32_t* window, int channel, const RecordingState& rec, int p);
// best_lag of one window with each candidate in turn into out (resized):
// the window's own terms worked out once.
void best_lags(const int32_t* window, int channel, const RecordingState& rec, std::span<const int32_t> candidates,
               std::vector<BestLag>& out);
// The vector width of the searches: the widest the machine runs, or one
// named (all give the same bits; the tests compare them).
enum class SearchWidth { widest, avx512, avx2, plain };
// best_lags of several windows of channel, TEMPLATE_LENGTH samples each one
// after another in `windows`, with the same candidates: out (resized)[w *
// candidates.size() + k] is window w's with candidate k, the same bits as
// best_lags of window w alone. Each candidate's own terms are worked out
// once for all the windows. False (out untouched) when the machine cannot
// run the width asked for.
bool best_lags_each(std::span<const int32_t> windows, int channel, const RecordingState& rec,
                    std::span<const int32_t> candidates, std::vector<BestLag>& out,
                    SearchWidth width = SearchWidth::widest);

// Detection over the whole record, SORT_CANDIDATES and CANDIDATE_COUNT: the
// candidates the matching takes, latest first.
void detect_all(const RecordingState& rec, const Conditions& conditions, BeatsState& beats);

// Those candidates' times as a list: SORTED_CANDIDATES(1..CANDIDATE_COUNT).
std::vector<int32_t> candidate_times(const BeatsState& beats);

// The matching of each candidate detect_all left, latest first:
// SORTED_CANDIDATES(k) becomes the aligned time of an accepted candidate and
// 0 for a rejected one. on_match (if non-empty) hears each candidate's
// outcome as it is decided.
void match_detected(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                    const MatchObserver& on_match = {});

// match_detected with its searches already done: searched[k - 1] is
// best_lags of TEMPLATE on TEMPLATE_CHANNEL with SORTED_CANDIDATES(k), for
// each of the CANDIDATE_COUNT candidates.
void match_searched(const Conditions& conditions, BeatsState& beats, std::span<const BestLag> searched,
                    const MatchObserver& on_match = {});

// detect_all, then match_detected: the matching of a compute-all.
void match_candidates(const RecordingState& rec, const Conditions& conditions, BeatsState& beats,
                      const MatchObserver& on_match = {});

}  // namespace atmap::beats
