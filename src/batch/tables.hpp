// The batch's CSV tables (RFC 4180: comma-separated, CR LF line ends,
// fields quoted when they hold a comma, a quote or a line end): the quality
// table of every beat (its columns are analysis/quality_table's), and the
// summary of every recording, a list of columns, a header and how to form
// its cell, so a column is added by adding one entry.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/analyse.hpp"

namespace atmap::batch {

// The spread of a recording's activation: the leads' median times as the
// median map shows them (fractional where measured; a lead needs an
// unflagged time in half of the beats), their earliest and latest lead.
struct ActivationSpread {
    std::optional<double> total_ms;
    int earliest = 0, latest = 0;  // leads, 0: none
};

// A recording's summary row: the result, and what several columns share,
// worked out once (the spread needs the recording's median map).
struct SummaryRow {
    SummaryRow(const Result& result);  // NOLINT(google-explicit-constructor): a result is its row
    const Result& r;
    ActivationSpread spread;
};

struct SummaryColumn {
    std::string header;
    std::function<std::string(const SummaryRow&)> cell;
};

// The summary's optional column groups, at its end in this order.
struct SummaryParts {
    bool recovery = false;   // the medians over each recording's beats of the QRS duration, the QT interval and the ARIs' dispersion
    bool bad_leads = false;  // the recording's bad leads (when looked for), LEAD:bad-<cause> separated by ';'
};

// One row per recording: file, status, candidates, beats, template_ms, mean_corr, min_corr, cause,
// the quality and activation columns, then the parts asked for.
const std::vector<SummaryColumn>& summary_columns(SummaryParts parts = {});

// The quality table: header, then one row per accepted beat of every result
// (with the recovery columns when asked).
std::string beat_table(const std::vector<Result>& results, bool recovery = false, bool reference = false);
// The whole summary text: header, then one row per result.
std::string summary_table(const std::vector<Result>& results, SummaryParts parts = {});

// The same tables a piece at a time, for writing them as the recordings
// finish: the quality table is analysis::quality_header(recovery, reference)
// and each result's beat_rows, the summary summary_header() and each result's summary_row.
std::string beat_rows(const Result& r, bool recovery = false, bool reference = false);
std::string summary_header(SummaryParts parts = {});
std::string summary_row(const Result& r, SummaryParts parts = {});

}  // namespace atmap::batch
