// The CSV tables. Numbers are written with std::to_chars: a correlation in
// its shortest form that reads back as the same single-precision value.
#include "batch/tables.hpp"

#include <algorithm>

#include "analysis/quality_table.hpp"
#include "common/csv.hpp"
#include "common/numbers.hpp"

namespace atmap::batch {
namespace {

void add_line(std::string& out, const std::vector<SummaryColumn>& columns,
              const std::function<std::string(const SummaryColumn&)>& field) {
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        out += csv_field(field(columns[c]));
    }
    out += "\r\n";
}

// The recording's correlations, single-precision as the matching found them.
std::vector<float> correlations(const Result& r) {
    std::vector<float> v;
    for (const analysis::BeatRecord& b : r.beats) v.push_back(static_cast<float>(b.corr));
    return v;
}

std::string decimal(bool ok, const std::optional<double>& v, int decimals) {
    return ok && v ? fixed_text(*v, decimals) : std::string();
}

// How far the recording can be trusted: beats per candidate, the rhythm of
// the matched beats and why it was warned of (README: Batch warnings).
void add_quality_columns(std::vector<SummaryColumn>& c) {
    c.push_back({"matched", [](const Result& r) {
                     const analysis::Quality& q = r.quality;
                     return r.ok && q.candidates > 0 ? fixed_text(static_cast<double>(q.matched) / q.candidates, 3)
                                                     : std::string();
                 }});
    c.push_back({"rr_mean_ms", [](const Result& r) { return decimal(r.ok, r.quality.rr_mean_ms, 1); }});
    c.push_back({"rr_sd_ms", [](const Result& r) { return decimal(r.ok, r.quality.rr_sd_ms, 1); }});
    c.push_back({"heart_rate_bpm", [](const Result& r) { return decimal(r.ok, r.quality.heart_rate_bpm, 1); }});
    c.push_back({"warnings", [](const Result& r) {
                     return r.ok ? analysis::warning_list(r.quality.warnings) : std::string();
                 }});
}

}  // namespace

std::vector<SummaryColumn> summary_columns() {
    std::vector<SummaryColumn> c;
    c.push_back({"file", [](const Result& r) { return r.file.string(); }});
    c.push_back({"status", [](const Result& r) { return std::string(r.warned() ? "warn" : r.ok ? "ok" : "failed"); }});
    c.push_back({"candidates", [](const Result& r) { return r.ok ? number_text(r.candidates) : ""; }});
    c.push_back({"beats", [](const Result& r) { return r.ok ? number_text(r.beats.size()) : ""; }});
    c.push_back({"template_ms", [](const Result& r) { return r.template_time ? number_text(r.template_time) : ""; }});
    c.push_back({"mean_corr", [](const Result& r) {
                     const std::vector<float> v = correlations(r);
                     if (v.empty()) return std::string();
                     double sum = 0.0;
                     for (float x : v) sum += x;
                     return number_text(static_cast<float>(sum / static_cast<double>(v.size())));
                 }});
    c.push_back({"min_corr", [](const Result& r) {
                     const std::vector<float> v = correlations(r);
                     return v.empty() ? std::string() : number_text(*std::min_element(v.begin(), v.end()));
                 }});
    c.push_back({"cause", [](const Result& r) { return r.cause; }});
    add_quality_columns(c);
    return c;
}

std::string beat_rows(const Result& r, bool recovery) {
    std::string out;
    for (const analysis::BeatRecord& b : r.beats) out += analysis::quality_row(b, recovery);
    return out;
}

std::string beat_table(const std::vector<Result>& results, bool recovery) {
    std::string out = analysis::quality_header(recovery);
    for (const Result& r : results) out += beat_rows(r, recovery);
    return out;
}

std::string summary_header() {
    std::string out;
    add_line(out, summary_columns(), [](const SummaryColumn& c) { return c.header; });
    return out;
}

std::string summary_row(const Result& r) {
    std::string out;
    add_line(out, summary_columns(), [&r](const SummaryColumn& c) { return c.cell(r); });
    return out;
}

std::string summary_table(const std::vector<Result>& results) {
    std::string out = summary_header();
    for (const Result& r : results) out += summary_row(r);
    return out;
}

}  // namespace atmap::batch
