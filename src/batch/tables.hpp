// The batch's CSV tables (RFC 4180: comma-separated, CR LF line ends,
// fields quoted when they hold a comma, a quote or a line end): the quality
// table of every beat (its columns are analysis/quality_table's), and the
// summary of every recording, a list of columns, a header and how to form
// its cell, so a column is added by adding one entry.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "batch/analyse.hpp"

namespace atmap::batch {

struct SummaryColumn {
    std::string header;
    std::function<std::string(const Result&)> cell;
};

// One row per recording: file, status, candidates, beats, template_ms, mean_corr, min_corr, cause,
// the quality columns, and with `bad_leads` (when bad leads were looked
// for) the recording's bad leads, LEAD:bad-<cause> separated by ';'.
std::vector<SummaryColumn> summary_columns(bool bad_leads = false);

// The quality table: header, then one row per accepted beat of every result
// (with the recovery columns when asked).
std::string beat_table(const std::vector<Result>& results, bool recovery = false);
// The whole summary text: header, then one row per result.
std::string summary_table(const std::vector<Result>& results, bool bad_leads = false);

}  // namespace atmap::batch
