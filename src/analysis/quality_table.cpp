// Writing and reading the quality table from one list of columns. Numbers
// are written with std::to_chars: a correlation in its shortest form that
// reads back as the same single-precision value, times in their shortest
// form, fractional times with two decimals. Every complaint of the reader
// names the line (counting the header as line 1).
#include "analysis/quality_table.hpp"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>

#include "common/csv.hpp"
#include "common/numbers.hpp"

namespace atmap::analysis {

namespace {

// A number of ms that must lie within lo..hi, quoted as the cell gives it.
void check_range(const std::string& column, std::string_view cell, double v, double lo, double hi) {
    if (!(v >= lo && v <= hi))
        throw std::invalid_argument(column + " is outside " + fixed_text(lo, 0) + ".." + fixed_text(hi, 0) + " ms: '" +
                                    std::string(cell) + "'");
}

double decimal_cell(const std::string& column, std::string_view cell, double lo = -INFINITY, double hi = INFINITY) {
    const auto v = parse_decimal(cell);
    if (!v) throw std::invalid_argument(column + " is not a number: '" + std::string(cell) + "'");
    check_range(column, cell, *v, lo, hi);
    return *v;
}

int whole_cell(const std::string& column, std::string_view cell, double lo = -INFINITY, double hi = INFINITY) {
    const auto v = parse_integer(cell);
    if (!v) throw std::invalid_argument(column + " is not a whole number: '" + std::string(cell) + "'");
    check_range(column, cell, *v, lo, hi);
    return *v;
}

std::vector<QualityColumn> make_columns() {
    std::vector<QualityColumn> c;
    c.push_back({"recording", true, [](const BeatRecord& b) { return b.recording; },
                 [](std::string_view cell, BeatRecord& b) { b.recording = cell; }});
    c.push_back({"beat", true, [](const BeatRecord& b) { return number_text(b.beat); },
                 [](std::string_view cell, BeatRecord& b) { b.beat = whole_cell("beat", cell); }});
    c.push_back({"time_ms", true, [](const BeatRecord& b) { return number_text(b.time_ms); },
                 [](std::string_view cell, BeatRecord& b) {
                     b.time_ms = decimal_cell("time_ms", cell, 0.0, MAX_BEAT_TIME_MS);
                 }});
    c.push_back({"corr", true, [](const BeatRecord& b) { return number_text(static_cast<float>(b.corr)); },
                 [](std::string_view cell, BeatRecord& b) { b.corr = decimal_cell("corr", cell); }});
    c.push_back({"lag_ms", true, [](const BeatRecord& b) { return number_text(b.lag_ms); },
                 [](std::string_view cell, BeatRecord& b) { b.lag_ms = decimal_cell("lag_ms", cell); }});
    for (int lead = 1; lead <= LEADS; ++lead) {
        const auto i = static_cast<size_t>(lead - 1);
        const std::string name = lead_column("at_", lead);
        c.push_back({name, true, [i](const BeatRecord& b) { return b.at[i] ? number_text(*b.at[i]) : std::string(); },
                     [i, name](std::string_view cell, BeatRecord& b) {
                         if (!cell.empty())
                             b.at[i] = whole_cell(name, cell, -MAX_ACTIVATION_MS, MAX_ACTIVATION_MS);
                     }});
    }
    c.push_back({"flags", true, [](const BeatRecord& b) { return format_flags(b.flags); },
                 [](std::string_view cell, BeatRecord& b) { b.flags = parse_flags(cell); }});
    for (int lead = 1; lead <= LEADS; ++lead) {
        const auto i = static_cast<size_t>(lead - 1);
        const std::string name = lead_column("atf_", lead);
        c.push_back({name, false,
                     [i](const BeatRecord& b) { return b.atf[i] ? fixed_text(*b.atf[i], 2) : std::string(); },
                     [i, name](std::string_view cell, BeatRecord& b) {
                         if (!cell.empty())
                             b.atf[i] = decimal_cell(name, cell, -MAX_ACTIVATION_MS, MAX_ACTIVATION_MS);
                     }});
    }
    return c;
}

void add_line(std::string& out, const std::vector<std::string>& fields) {
    for (size_t f = 0; f < fields.size(); ++f) {
        if (f > 0) out += ',';
        out += csv_field(fields[f]);
    }
    out += "\r\n";
}

}  // namespace

const std::vector<QualityColumn>& quality_columns() {
    static const std::vector<QualityColumn> columns = make_columns();
    return columns;
}

std::string quality_header() {
    std::vector<std::string> names;
    for (const QualityColumn& c : quality_columns()) names.push_back(c.name);
    std::string out;
    add_line(out, names);
    return out;
}

std::string quality_row(const BeatRecord& beat) {
    std::vector<std::string> cells;
    for (const QualityColumn& c : quality_columns()) cells.push_back(c.write(beat));
    std::string out;
    add_line(out, cells);
    return out;
}

std::string quality_table_text(const std::vector<BeatRecord>& beats) {
    std::string out = quality_header();
    for (const BeatRecord& b : beats) out += quality_row(b);
    return out;
}

namespace {

// Each flag's text, in the order of the enumeration.
constexpr std::string_view FLAG_NAMES[] = {"", "edge", "flat", "bad-flat", "bad-saturated", "bad-hum", "bad-noisy",
                                           "bad-unlike"};

}  // namespace

std::string format_flags(const LeadFlags& flags) {
    std::string out;
    for (int lead = 1; lead <= LEADS; ++lead) {
        const LeadFlag f = flags[lead - 1];
        if (f == LeadFlag::None) continue;
        if (!out.empty()) out += ';';
        out += std::to_string(lead) + ':';
        out += FLAG_NAMES[static_cast<size_t>(f)];
    }
    return out;
}

LeadFlags parse_flags(std::string_view text) {
    LeadFlags flags{};
    if (text.empty()) return flags;
    for (;;) {
        const size_t end = text.find(';');
        const std::string_view item = text.substr(0, end);
        const size_t colon = item.find(':');
        const auto lead = parse_integer(item.substr(0, colon));
        const std::string_view kind = colon == std::string_view::npos ? "" : item.substr(colon + 1);
        const auto* name = std::find(std::begin(FLAG_NAMES) + 1, std::end(FLAG_NAMES), kind);
        if (!lead || *lead < 1 || *lead > LEADS || name == std::end(FLAG_NAMES))
            throw std::invalid_argument("bad flag '" + std::string(item) + "' (expected LEAD:edge or LEAD:flat, LEAD 1..64)");
        flags[*lead - 1] = static_cast<LeadFlag>(name - std::begin(FLAG_NAMES));
        if (end == std::string_view::npos) return flags;
        text.remove_prefix(end + 1);
    }
}

QualityTable parse_quality_table(std::string_view text, const std::string& source) {
    auto fail = [&](size_t line, const std::string& what) { return format_error(source, line, what); };
    const auto records = read_records(text, source);
    if (records.empty()) throw fail(0, "empty file (expected a header row)");
    const std::vector<std::string>& header = records[0];

    std::map<std::string, size_t, std::less<>> position;
    for (size_t c = 0; c < header.size(); ++c) position.emplace(header[c], c);
    // The columns present, with where each stands in a row.
    std::vector<std::pair<const QualityColumn*, size_t>> present;
    QualityTable table;
    table.fractional = position.count(lead_column("atf_", 1)) > 0;
    for (const QualityColumn& c : quality_columns()) {
        const auto it = position.find(c.name);
        // An optional family (the atf_ columns) is all there or not at all.
        const bool needed = c.required || (table.fractional && c.name.rfind("atf_", 0) == 0);
        if (it == position.end()) {
            if (needed) throw fail(1, "no column '" + c.name + "' in the header");
            continue;
        }
        present.emplace_back(&c, it->second);
    }

    for (size_t r = 1; r < records.size(); ++r) {
        const auto& f = records[r];
        const size_t line = r + 1;
        if (f.size() == 1 && f[0].empty()) continue;  // a blank line
        if (f.size() != header.size())
            throw fail(line, std::to_string(f.size()) + " fields, the header has " + std::to_string(header.size()));
        BeatRecord b;
        try {
            for (const auto& [column, at] : present) column->read(f[at], b);
        } catch (const std::invalid_argument& e) {
            throw fail(line, e.what());
        }
        table.beats.push_back(std::move(b));
    }
    return table;
}

}  // namespace atmap::analysis
