#include "analysis/recording_quality.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/statistics.hpp"

namespace atmap::analysis {

namespace {

// The outcomes hold the latest candidate first: intervals between neighbours
// that both entered the table.
std::vector<double> normal_intervals(const std::vector<beats::MatchOutcome>& outcomes) {
    std::vector<double> rr;
    for (size_t i = 0; i + 1 < outcomes.size(); ++i) {
        const int32_t later = outcomes[i].time, earlier = outcomes[i + 1].time;
        if (later >= MIN_BEAT_TIME && earlier >= MIN_BEAT_TIME) rr.push_back(later - earlier);
    }
    return rr;
}

void rhythm(const Analysis& a, Quality& q) {
    const std::vector<double> rr = normal_intervals(a.outcomes);
    if (rr.empty()) return;
    double sum = 0.0;
    for (double x : rr) sum += x;
    const double mean = sum / static_cast<double>(rr.size());
    double squares = 0.0;
    for (double x : rr) squares += (x - mean) * (x - mean);
    q.rr_mean_ms = mean;
    q.rr_sd_ms = rr.size() > 1 ? std::sqrt(squares / static_cast<double>(rr.size() - 1)) : 0.0;
    q.heart_rate_bpm = 60000.0 / mean;
}

bool long_candidate_gap(const std::vector<int32_t>& times) {
    std::vector<int32_t> t = times;
    std::sort(t.begin(), t.end());
    for (size_t i = 1; i < t.size(); ++i)
        if (t[i] - t[i - 1] > MAX_CANDIDATE_GAP_MS) return true;
    return false;
}

bool atypical_template(const std::vector<beats::MatchOutcome>& outcomes) {
    if (outcomes.empty()) return false;
    std::vector<double> r;
    for (const beats::MatchOutcome& m : outcomes) r.push_back(m.correlation);
    return median_of(r) < TYPICAL_CORRELATION;
}

// A candidate alike enough to be a beat whose best lag is the search's last:
// its instant and the template's alignment disagree, and it may be lost.
// The refined matching has also slid the template over the whole record and
// taken every peak of at least its least correlation that no candidate
// reaches, so a candidate below that correlation at the edge is no lost beat
// (an ectopic beat or a T wave, whose correlation only keeps rising towards
// a point the slide found unlike).
bool at_lag_edge(const Analysis& a) {
    const double alike = a.refined_least ? std::max(LAG_EDGE_CORRELATION, static_cast<double>(*a.refined_least))
                                         : LAG_EDGE_CORRELATION;
    return std::any_of(a.outcomes.begin(), a.outcomes.end(), [&](const beats::MatchOutcome& m) {
        return std::abs(m.time_dif) == a.lag_reach && m.correlation >= alike;
    });
}

// The refined matching's candidates reach down to a tenth of the steepest
// slope, T waves among them, so its matched share of them says little; what
// it may have left out shows in the rhythm instead: the beats that would
// fill each gap between matched beats longer than their usual interval
// (an ectopic beat left out as well as a lost one, as the classic share
// counts both). Usual: the lower quartile, since with every third beat left
// out half the intervals are gaps.
bool few_matched_by_rhythm(const Analysis& a) {
    std::vector<int32_t> t;
    for (const beats::MatchOutcome& m : a.outcomes)
        if (m.time >= MIN_BEAT_TIME) t.push_back(m.time);
    std::sort(t.begin(), t.end());
    if (t.size() < 3) return false;
    std::vector<double> rr;
    for (size_t i = 1; i < t.size(); ++i) rr.push_back(t[i] - t[i - 1]);
    const auto quartile = rr.begin() + static_cast<std::ptrdiff_t>(rr.size() / 4);
    std::nth_element(rr.begin(), quartile, rr.end());
    const double usual = *quartile;
    double left_out = 0.0;
    for (const double interval : rr) left_out += std::max(0.0, std::round(interval / usual) - 1.0);
    const auto matched = static_cast<double>(t.size());
    return matched < MIN_MATCHED_FRACTION * (matched + left_out);
}

}  // namespace

std::string_view warning_code(Warning w) {
    switch (w) {
        case Warning::FewBeats: return "few_beats";
        case Warning::FewMatched: return "few_matched";
        case Warning::AtypicalTemplate: return "atypical_template";
        case Warning::CandidateGap: return "candidate_gap";
        case Warning::LagEdge: return "lag_edge";
    }
    return "";
}

Quality quality(const Analysis& a) {
    Quality q;
    q.candidates = a.candidates;
    q.matched = static_cast<int32_t>(a.beats.size());
    rhythm(a, q);
    if (q.matched < MIN_BEATS) q.warnings.push_back(Warning::FewBeats);
    if (a.refined_least ? few_matched_by_rhythm(a) : q.matched < MIN_MATCHED_FRACTION * q.candidates)
        q.warnings.push_back(Warning::FewMatched);
    if (atypical_template(a.outcomes)) q.warnings.push_back(Warning::AtypicalTemplate);
    if (long_candidate_gap(a.candidate_times)) q.warnings.push_back(Warning::CandidateGap);
    if (at_lag_edge(a)) q.warnings.push_back(Warning::LagEdge);
    return q;
}

std::string warning_list(const std::vector<Warning>& warnings) {
    std::string out;
    for (const Warning w : warnings) {
        if (!out.empty()) out += ';';
        out += warning_code(w);
    }
    return out;
}

}  // namespace atmap::analysis
