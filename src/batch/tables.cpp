// The CSV tables. Numbers are written with std::to_chars: a correlation in
// its shortest form that reads back as the same single-precision value.
#include "batch/tables.hpp"

#include <algorithm>
#include <charconv>

#include "analysis/quality_table.hpp"
#include "common/csv.hpp"

namespace atmap::batch {
namespace {

template <class T>
std::string number(T v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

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

}  // namespace

std::vector<SummaryColumn> summary_columns() {
    std::vector<SummaryColumn> c;
    c.push_back({"file", [](const Result& r) { return r.file.string(); }});
    c.push_back({"status", [](const Result& r) { return std::string(r.ok ? "ok" : "failed"); }});
    c.push_back({"candidates", [](const Result& r) { return r.ok ? number(r.candidates) : ""; }});
    c.push_back({"beats", [](const Result& r) { return r.ok ? number(r.beats.size()) : ""; }});
    c.push_back({"template_ms", [](const Result& r) { return r.template_time ? number(r.template_time) : ""; }});
    c.push_back({"mean_corr", [](const Result& r) {
                     const std::vector<float> v = correlations(r);
                     if (v.empty()) return std::string();
                     double sum = 0.0;
                     for (float x : v) sum += x;
                     return number(static_cast<float>(sum / static_cast<double>(v.size())));
                 }});
    c.push_back({"min_corr", [](const Result& r) {
                     const std::vector<float> v = correlations(r);
                     return v.empty() ? std::string() : number(*std::min_element(v.begin(), v.end()));
                 }});
    c.push_back({"cause", [](const Result& r) { return r.cause; }});
    return c;
}

std::string beat_table(const std::vector<Result>& results, bool recovery) {
    std::string out = analysis::quality_header(recovery);
    for (const Result& r : results)
        for (const analysis::BeatRecord& b : r.beats) out += analysis::quality_row(b, recovery);
    return out;
}

std::string summary_table(const std::vector<Result>& results) {
    const std::vector<SummaryColumn> columns = summary_columns();
    std::string out;
    add_line(out, columns, [](const SummaryColumn& c) { return c.header; });
    for (const Result& r : results) add_line(out, columns, [&r](const SummaryColumn& c) { return c.cell(r); });
    return out;
}

}  // namespace atmap::batch
