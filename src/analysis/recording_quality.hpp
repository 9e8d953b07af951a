// What a study needs to trust a recording's analysis besides its beats: how
// many candidates matched, the rhythm of the matched beats, and warnings
// where beats may have been lost silently. Computed from an Analysis alone,
// so every front end (batch, a script) reports the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analyse.hpp"

namespace atmap::analysis {

// Thresholds of the warnings (README: Batch warnings).
inline constexpr int MIN_BEATS = 10;                  // fewer table beats: few_beats
inline constexpr double MIN_MATCHED_FRACTION = 0.75;  // fewer beats per candidate: few_matched
inline constexpr double TYPICAL_CORRELATION = 0.9;    // candidates' median best correlation below: atypical_template
inline constexpr int32_t MAX_CANDIDATE_GAP_MS = 3000; // longer between candidates: candidate_gap
inline constexpr double LAG_EDGE_CORRELATION = 0.6;   // a candidate at the lag edge this alike: lag_edge
                                                      // (refined: and at least the matching's least correlation)

enum class Warning { FewBeats, FewMatched, AtypicalTemplate, CandidateGap, LagEdge };

// The warning's name in the summary table.
std::string_view warning_code(Warning w);

struct Quality {
    int32_t candidates = 0;  // of the whole record
    int32_t matched = 0;     // beats in the table
    // Over the intervals between consecutive candidates that both matched
    // (normal-to-normal: a rejected beat between does not stretch them).
    std::optional<double> rr_mean_ms, rr_sd_ms, heart_rate_bpm;
    std::vector<Warning> warnings;
};

Quality quality(const Analysis& a);

// The warnings' codes joined by ';' (empty: none).
std::string warning_list(const std::vector<Warning>& warnings);

}  // namespace atmap::analysis
