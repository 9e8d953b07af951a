// The CSV tables. Numbers are written with std::to_chars: a correlation in
// its shortest form that reads back as the same single-precision value.
#include "batch/tables.hpp"

#include <algorithm>

#include "analysis/analyse.hpp"
#include "analysis/quality_table.hpp"
#include "common/csv.hpp"
#include "common/numbers.hpp"
#include "maps/summary.hpp"

namespace atmap::batch {
namespace {

// Writes one CSV line: every field goes through append_csv_field, fields are joined by commas, and
// the line ends with CRLF. The header and every row use the same column list, so their fields stay
// aligned.
template <class Field>
void add_line(std::string& out, const std::vector<SummaryColumn>& columns, Field field) {
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        append_csv_field(out, field(columns[c]));
    }
    out += "\r\n";
}

// Most columns need only the result.
template <class Cell>
SummaryColumn of_result(std::string header, Cell cell) {
    // Captures `cell` by value and wraps it in std::string, so a cell that returns a string
    // literal still gives a string.
    return {std::move(header), [cell](const SummaryRow& row) { return std::string(cell(row.r)); }};
}

// The recording's correlations, single-precision as the matching found them.
std::vector<float> correlations(const Result& r) {
    // Narrows each beat's double correlation to float. A failed run gives an empty vector, because
    // analyse_file clears its beats.
    std::vector<float> v;
    for (const analysis::BeatRecord& b : r.beats) v.push_back(static_cast<float>(b.corr));
    return v;
}

// An empty cell for a failed run or a missing value; otherwise the value with `decimals` fixed
// places.
std::string decimal(bool ok, const std::optional<double>& v, int decimals) {
    return ok && v ? fixed_text(*v, decimals) : std::string();
}

// How far the recording can be trusted: beats per candidate, the rhythm of
// the matched beats and why it was warned of (README: Batch warnings).
void add_quality_columns(std::vector<SummaryColumn>& c) {
    // The share of candidates matched, to three places: 45 of 50 gives "0.900". The cell is empty
    // for a failed run or zero candidates, which also avoids a division by zero.
    c.push_back(of_result("matched", [](const Result& r) {
                     const analysis::Quality& q = r.quality;
                     return r.ok && q.candidates > 0 ? fixed_text(static_cast<double>(q.matched) / q.candidates, 3)
                                                     : std::string();
                 }));
    c.push_back(of_result("rr_mean_ms", [](const Result& r) { return decimal(r.ok, r.quality.rr_mean_ms, 1); }));
    c.push_back(of_result("rr_sd_ms", [](const Result& r) { return decimal(r.ok, r.quality.rr_sd_ms, 1); }));
    c.push_back(of_result("heart_rate_bpm", [](const Result& r) { return decimal(r.ok, r.quality.heart_rate_bpm, 1); }));
    c.push_back(of_result("warnings", [](const Result& r) {
                     return r.ok ? analysis::warning_list(r.quality.warnings) : std::string();
                 }));
}

// The median over the recording's beats of one per-beat measure; none when no beat has it.
std::string beat_median(const Result& r, const std::function<std::optional<double>(const analysis::BeatRecord&)>& of) {
    // Only beats that have the measure count. With an even count the two middle values are
    // averaged: 80, 90, 100, 120 gives (90 + 100) / 2 = "95.00".
    std::vector<double> v;
    for (const analysis::BeatRecord& b : r.beats)
        if (const auto x = of(b)) v.push_back(*x);
    if (!r.ok || v.empty()) return {};
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return fixed_text(n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0, 2);
}

// The span from `from` to `to` only when both are known: an onset at 10 and an end at 92 gives 82.
std::optional<double> interval(const std::optional<double>& from, const std::optional<double>& to) {
    return from && to ? std::optional<double>(*to - *from) : std::nullopt;
}

void add_recovery_columns(std::vector<SummaryColumn>& c) {
    // The QRS duration is onset to QRS end, and the QT is onset to T end. Each is a median over
    // the beats that have both ends.
    c.push_back(of_result("qrs_median_ms", [](const Result& r) {
                     return beat_median(r, [](const analysis::BeatRecord& b) { return interval(b.qrs_onset, b.qrs_end); });
                 }));
    c.push_back(of_result("qt_median_ms", [](const Result& r) {
                     return beat_median(r, [](const analysis::BeatRecord& b) { return interval(b.qrs_onset, b.t_end); });
                 }));
    c.push_back(of_result("ari_sd_median_ms", [](const Result& r) { return beat_median(r, analysis::ari_dispersion); }));
}

// Works from the recording's median map. Leads without a median time are skipped, and lead numbers
// are 1-based, with 0 meaning no lead had a time.
ActivationSpread activation_spread(const Result& r) {
    ActivationSpread s;
    if (!r.ok || r.beats.empty()) return s;
    const maps::MapData median = maps::median_map("", r.beats);
    for (int lead = 1; lead <= LEADS; ++lead) {
        const auto& v = median.value[lead - 1];
        if (!v) continue;
        // The comparisons are strict, so on a tie the lower lead number is kept.
        if (s.earliest == 0 || *v < *median.value[s.earliest - 1]) s.earliest = lead;
        if (s.latest == 0 || *v > *median.value[s.latest - 1]) s.latest = lead;
    }
    // If the earliest lead has 12 ms and the latest 87 ms, the total is 75.
    if (s.earliest != 0) s.total_ms = *median.value[s.latest - 1] - *median.value[s.earliest - 1];
    return s;
}

// Leads flagged (edge, flat, bad-...) on at least half of the beats; an edited lead is the operator's, not flagged.
int flagged_leads(const Result& r) {
    // A lead counts when it is flagged on at least half the beats: 3 of 6 counts (6 >= 6), 2 of 5
    // does not. The `flagged > 0` test stops every lead from counting when there are no beats.
    int n = 0;
    for (int j = 0; j < LEADS; ++j) {
        size_t flagged = 0;
        for (const analysis::BeatRecord& b : r.beats)
            if (b.flags[j] != analysis::LeadFlag::None && b.flags[j] != analysis::LeadFlag::Edited) ++flagged;
        if (2 * flagged >= r.beats.size() && flagged > 0) ++n;
    }
    return n;
}

void add_activation_columns(std::vector<SummaryColumn>& c) {
    // Reads the spread that SummaryRow computed once, so the activation columns of a row share one
    // median map.
    c.push_back({"total_activation_ms", [](const SummaryRow& row) { return decimal(row.r.ok, row.spread.total_ms, 2); }});
    // A lead number of 0 means no lead had a median time, and is written as an empty cell.
    c.push_back({"earliest_lead", [](const SummaryRow& row) {
                     return row.spread.earliest ? number_text(row.spread.earliest) : std::string();
                 }});
    c.push_back({"latest_lead", [](const SummaryRow& row) {
                     return row.spread.latest ? number_text(row.spread.latest) : std::string();
                 }});
    c.push_back({"flagged_leads", [](const SummaryRow& row) { return row.r.ok ? number_text(flagged_leads(row.r)) : std::string(); }});
}

// Fixed columns first, then quality, activation, optional recovery and optional bad leads. The
// header and rows made from the same parts therefore match.
std::vector<SummaryColumn> make_summary_columns(SummaryParts parts) {
    std::vector<SummaryColumn> c;
    c.push_back(of_result("file", [](const Result& r) { return r.file.string(); }));
    // "warn" requires an ok result with warnings, so a failed run always reads "failed".
    c.push_back(of_result("status", [](const Result& r) { return std::string(r.warned() ? "warn" : r.ok ? "ok" : "failed"); }));
    c.push_back(of_result("candidates", [](const Result& r) { return r.ok ? number_text(r.candidates) : ""; }));
    c.push_back(of_result("beats", [](const Result& r) { return r.ok ? number_text(r.beats.size()) : ""; }));
    // Written even for a failed run: the template time is set as soon as the template is chosen,
    // and a later failure does not clear it.
    c.push_back(of_result("template_ms", [](const Result& r) { return r.template_time ? number_text(r.template_time) : ""; }));
    // Summed in double and printed as a float. Empty for a failed run, whose beats were cleared.
    c.push_back(of_result("mean_corr", [](const Result& r) {
                     const std::vector<float> v = correlations(r);
                     if (v.empty()) return std::string();
                     double sum = 0.0;
                     for (float x : v) sum += x;
                     return number_text(static_cast<float>(sum / static_cast<double>(v.size())));
                 }));
    c.push_back(of_result("min_corr", [](const Result& r) {
                     const std::vector<float> v = correlations(r);
                     return v.empty() ? std::string() : number_text(*std::min_element(v.begin(), v.end()));
                 }));
    c.push_back(of_result("cause", [](const Result& r) { return r.cause; }));
    add_quality_columns(c);
    add_activation_columns(c);
    if (parts.recovery) add_recovery_columns(c);
    if (parts.bad_leads)
        c.push_back(of_result("bad_leads", [](const Result& r) {
                         // Written as the table's flags are (with the same names).
                         analysis::LeadFlags flags{};
                         for (int j = 0; j < LEADS; ++j) flags[j] = analysis::bad_flag(r.bad[j]);
                         return r.ok ? analysis::format_flags(flags) : std::string();
                     }));
    return c;
}

}  // namespace

// Builds the median map once per row for all the activation columns.
SummaryRow::SummaryRow(const Result& result) : r(result), spread(activation_spread(result)) {}

// All four column lists are built on the first call, and function-local static initialisation runs
// only once.
const std::vector<SummaryColumn>& summary_columns(SummaryParts parts) {
    // Made once: a summary row is written for every recording.
    static const std::vector<SummaryColumn> tables[2][2] = {
        {make_summary_columns({false, false}), make_summary_columns({false, true})},
        {make_summary_columns({true, false}), make_summary_columns({true, true})}};
    // Each bool converts to index 0 or 1.
    return tables[parts.recovery][parts.bad_leads];
}

// A failed result adds no rows, since its beats were cleared.
std::string beat_rows(const Result& r, bool recovery, bool reference) {
    std::string out;
    for (const analysis::BeatRecord& b : r.beats) analysis::append_quality_row(out, b, recovery, reference);
    return out;
}

// One header, then the rows of each result in the order given.
std::string beat_table(const std::vector<Result>& results, bool recovery, bool reference) {
    std::string out = analysis::quality_header(recovery, reference);
    for (const Result& r : results) out += beat_rows(r, recovery, reference);
    return out;
}

std::string summary_header(SummaryParts parts) {
    std::string out;
    add_line(out, summary_columns(parts), [](const SummaryColumn& c) { return c.header; });
    return out;
}

// The SummaryRow, with its median map, is built before any cell is written.
std::string summary_row(const Result& r, SummaryParts parts) {
    std::string out;
    const SummaryRow row(r);
    add_line(out, summary_columns(parts), [&row](const SummaryColumn& c) { return c.cell(row); });
    return out;
}

std::string summary_table(const std::vector<Result>& results, SummaryParts parts) {
    std::string out = summary_header(parts);
    for (const Result& r : results) out += summary_row(r, parts);
    return out;
}

}  // namespace atmap::batch
