// Writing and reading the quality table from one list of columns. Numbers
// are written with std::to_chars: a correlation in its shortest form that
// reads back as the same single-precision value, times in their shortest
// form, fractional times with two decimals. Every complaint of the reader
// names the line (counting the header as line 1).
#include "analysis/quality_table.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <iterator>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include "common/csv.hpp"
#include "common/numbers.hpp"

namespace atmap::analysis {

namespace {

// Each flag's text, in the order of the enumeration.
constexpr std::string_view FLAG_NAMES[] = {"",       "edge",          "flat",    "no-rt",     "rt-edge",   "edited",
                                           "bad-flat", "bad-saturated", "bad-hum", "bad-noisy", "bad-unlike",
                                           "repaired"};

constexpr size_t longest_flag_name() {
    size_t n = 0;
    for (const std::string_view name : FLAG_NAMES) n = std::max(n, name.size());
    return n;
}
// The most characters of a flags cell: two flags a lead, each "LEAD:name;".
constexpr size_t FLAGS_ROOM = 2 * LEADS * (longest_flag_name() + 4);

bool is_recovery_flag(LeadFlag f) { return f == LeadFlag::NoRt || f == LeadFlag::RtEdge; }

// The flags of eight leads read as one word: most leads of most beats have none.
static_assert(LEADS % 8 == 0 && sizeof(LeadFlag) == 1 && static_cast<int>(LeadFlag::None) == 0);

char* put_flags(char* p, const LeadFlags& flags, const LeadFlags& recovery) {
    char* const start = p;
    for (int group = 0; group < LEADS; group += 8) {
        uint64_t a = 0, r = 0;
        std::memcpy(&a, flags.data() + group, 8);
        std::memcpy(&r, recovery.data() + group, 8);
        if ((a | r) == 0) continue;
        for (int i = group; i < group + 8; ++i)
            for (const LeadFlag f : {flags[i], recovery[i]}) {
                if (f == LeadFlag::None) continue;
                if (p != start) *p++ = ';';
                p = std::to_chars(p, p + 2, i + 1).ptr;
                *p++ = ':';
                const std::string_view name = FLAG_NAMES[static_cast<int>(f)];
                std::memcpy(p, name.data(), name.size());
                p += name.size();
            }
    }
    return p;
}

char* put_flag_cell(char* p, const BeatRecord& b, const QualityColumn&) { return put_flags(p, b.flags, b.rt_flags); }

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

// How cells are written: plain functions, the column saying what to take.
void append_recording(std::string& out, const BeatRecord& b, const QualityColumn&) { out += b.recording; }
void append_beat(std::string& out, const BeatRecord& b, const QualityColumn&) { append_number(out, b.beat); }
void append_time(std::string& out, const BeatRecord& b, const QualityColumn&) { append_number(out, b.time_ms); }
void append_corr(std::string& out, const BeatRecord& b, const QualityColumn&) {
    append_number(out, static_cast<float>(b.corr));
}
void append_lag(std::string& out, const BeatRecord& b, const QualityColumn&) { append_number(out, b.lag_ms); }
void append_at(std::string& out, const BeatRecord& b, const QualityColumn& c) {
    if (b.at[c.lead]) append_number(out, *b.at[c.lead]);
}
void append_flag_cell(std::string& out, const BeatRecord& b, const QualityColumn&) {
    append_flags(out, b.flags, b.rt_flags);
}
void append_hundredths(std::string& out, const BeatRecord& b, const QualityColumn& c) {
    if (const auto& v = (b.*c.family)[c.lead]) append_fixed(out, *v, 2);
}
void append_beat_ms(std::string& out, const BeatRecord& b, const QualityColumn& c) {
    if (const auto v = c.value(b)) append_fixed(out, *v, 2);
}
void append_rr(std::string& out, const BeatRecord& b, const QualityColumn&) {
    if (b.rr) append_number(out, *b.rr);
}
void append_reference(std::string& out, const BeatRecord& b, const QualityColumn&) {
    append_number(out, b.reference_ms);
}

// The same cells laid in place (see QualityColumn::put): whole numbers and
// shortest forms through std::to_chars, hundredths through put_short_fixed.
constexpr size_t WHOLE_ROOM = 11;     // "-2147483648"
constexpr size_t SHORTEST_ROOM = 24;  // "-2.2250738585072014e-308"

template <class T>
char* put_number(char* p, T v) {
    return std::to_chars(p, p + (std::is_integral_v<T> ? WHOLE_ROOM : SHORTEST_ROOM), v).ptr;
}
char* put_beat(char* p, const BeatRecord& b, const QualityColumn&) { return put_number(p, b.beat); }
char* put_time(char* p, const BeatRecord& b, const QualityColumn&) { return put_number(p, b.time_ms); }
char* put_corr(char* p, const BeatRecord& b, const QualityColumn&) { return put_number(p, static_cast<float>(b.corr)); }
char* put_lag(char* p, const BeatRecord& b, const QualityColumn&) { return put_number(p, b.lag_ms); }
char* put_at(char* p, const BeatRecord& b, const QualityColumn& c) {
    return b.at[c.lead] ? put_number(p, *b.at[c.lead]) : p;
}
char* put_hundredths(char* p, const BeatRecord& b, const QualityColumn& c) {
    const auto& v = (b.*c.family)[c.lead];
    return v ? put_short_hundredths(p, *v) : p;
}
char* put_beat_ms(char* p, const BeatRecord& b, const QualityColumn& c) {
    const auto v = c.value(b);
    return v ? put_short_hundredths(p, *v) : p;
}
char* put_rr(char* p, const BeatRecord& b, const QualityColumn&) { return b.rr ? put_number(p, *b.rr) : p; }
char* put_reference(char* p, const BeatRecord& b, const QualityColumn&) { return put_number(p, b.reference_ms); }

using CellReader = std::function<void(std::string_view, BeatRecord&)>;

QualityColumn text_column(std::string name, QualityColumn::Append append, CellReader read) {
    QualityColumn c;
    c.name = std::move(name);
    c.append = append;
    c.read = std::move(read);
    return c;
}

// A column of numbers (never quoted), laid in place by `put`.
QualityColumn number_column(std::string name, bool required, QualityColumn::Append append, QualityColumn::Put put,
                            size_t room, CellReader read) {
    QualityColumn c = text_column(std::move(name), append, std::move(read));
    c.required = required;
    c.plain = true;
    c.put = put;
    c.room = room;
    return c;
}

// One optional family of fractional per-lead times (atf_, rt_, ari_).
void add_hundredths(std::vector<QualityColumn>& c, const std::string& prefix,
                    std::array<std::optional<double>, LEADS> BeatRecord::*member) {
    for (int lead = 1; lead <= LEADS; ++lead) {
        const auto i = static_cast<size_t>(lead - 1);
        const std::string name = lead_column(prefix, lead);
        c.push_back(number_column(name, false, append_hundredths, put_hundredths, SHORT_FIXED_ROOM, [i, name, member](std::string_view cell, BeatRecord& b) {
            if (!cell.empty()) (b.*member)[i] = decimal_cell(name, cell, -MAX_ACTIVATION_MS, MAX_ACTIVATION_MS);
        }));
        c.back().lead = i;
        c.back().family = member;
    }
}

// A per-beat time or interval in ms, to the hundredth; `member` null: written only.
void add_beat_ms(std::vector<QualityColumn>& c, const std::string& name, std::optional<double> (*value)(const BeatRecord&),
                 std::optional<double> BeatRecord::*member = nullptr) {
    c.push_back(number_column(name, false, append_beat_ms, put_beat_ms, SHORT_FIXED_ROOM, [name, member](std::string_view cell, BeatRecord& b) {
        if (member && !cell.empty()) b.*member = decimal_cell(name, cell, -MAX_ACTIVATION_MS, MAX_ACTIVATION_MS);
    }));
    c.back().value = value;
}

std::optional<double> difference(const std::optional<double>& a, const std::optional<double>& b) {
    return a && b ? std::optional<double>(*a - *b) : std::nullopt;
}

void add_fiducials(std::vector<QualityColumn>& c) {
    add_beat_ms(c, "qrs_onset_ms", [](const BeatRecord& b) { return b.qrs_onset; }, &BeatRecord::qrs_onset);
    add_beat_ms(c, "qrs_end_ms", [](const BeatRecord& b) { return b.qrs_end; }, &BeatRecord::qrs_end);
    add_beat_ms(c, "t_end_ms", [](const BeatRecord& b) { return b.t_end; }, &BeatRecord::t_end);
    add_beat_ms(c, "qrs_ms", [](const BeatRecord& b) { return difference(b.qrs_end, b.qrs_onset); });
    add_beat_ms(c, "qt_ms", [](const BeatRecord& b) { return difference(b.t_end, b.qrs_onset); });
    c.push_back(number_column("rr_ms", false, append_rr, put_rr, SHORTEST_ROOM, [](std::string_view cell, BeatRecord& b) {
        if (!cell.empty()) b.rr = decimal_cell("rr_ms", cell, 0.0, MAX_BEAT_TIME_MS);
    }));
    add_beat_ms(c, "tat_ms", total_activation_time);
    add_beat_ms(c, "rt_sd_ms", recovery_dispersion);
    add_beat_ms(c, "ari_sd_ms", ari_dispersion);
}

std::vector<QualityColumn> make_columns(bool recovery, bool reference) {
    std::vector<QualityColumn> c;
    c.push_back(text_column("recording", append_recording, [](std::string_view cell, BeatRecord& b) { b.recording = cell; }));
    c.push_back(number_column("beat", true, append_beat, put_beat, WHOLE_ROOM,
                              [](std::string_view cell, BeatRecord& b) { b.beat = whole_cell("beat", cell); }));
    c.push_back(number_column("time_ms", true, append_time, put_time, SHORTEST_ROOM, [](std::string_view cell, BeatRecord& b) {
        b.time_ms = decimal_cell("time_ms", cell, 0.0, MAX_BEAT_TIME_MS);
    }));
    c.push_back(number_column("corr", true, append_corr, put_corr, SHORTEST_ROOM,
                              [](std::string_view cell, BeatRecord& b) { b.corr = decimal_cell("corr", cell); }));
    c.push_back(number_column("lag_ms", true, append_lag, put_lag, SHORTEST_ROOM,
                              [](std::string_view cell, BeatRecord& b) { b.lag_ms = decimal_cell("lag_ms", cell); }));
    for (int lead = 1; lead <= LEADS; ++lead) {
        const auto i = static_cast<size_t>(lead - 1);
        const std::string name = lead_column("at_", lead);
        c.push_back(number_column(name, true, append_at, put_at, WHOLE_ROOM, [i, name](std::string_view cell, BeatRecord& b) {
            if (!cell.empty()) b.at[i] = whole_cell(name, cell, -MAX_ACTIVATION_MS, MAX_ACTIVATION_MS);
        }));
        c.back().lead = i;
    }
    c.push_back(text_column("flags", append_flag_cell,
                            [](std::string_view cell, BeatRecord& b) { b.flags = parse_flags(cell, &b.rt_flags); }));
    // Lead numbers and names: never quoted, laid in place like the numbers.
    c.back().plain = true;
    c.back().put = put_flag_cell;
    c.back().room = FLAGS_ROOM;
    add_hundredths(c, "atf_", &BeatRecord::atf);
    if (recovery) {
        add_hundredths(c, "rt_", &BeatRecord::rt);
        add_hundredths(c, "ari_", &BeatRecord::ari);
    }
    if (recovery || reference) add_fiducials(c);
    if (reference)
        c.push_back(number_column("ref_ms", false, append_reference, put_reference, SHORTEST_ROOM, [](std::string_view cell, BeatRecord& b) {
            b.reference_ms = decimal_cell("ref_ms", cell, -MAX_ACTIVATION_MS, MAX_ACTIVATION_MS);
        }));
    return c;
}

}  // namespace

namespace {

// A row's columns as written: a per-lead family's LEADS columns (at_, atf_,
// rt_, ari_: most of a row's cells) as one run laid in one loop, every
// other column alone. Made from the column list, once for each list.
struct RowStep {
    size_t first = 0;  // the column
    size_t count = 1;  // LEADS: a run of the family of columns[first]
};

bool is_run(const std::vector<QualityColumn>& columns, size_t first) {
    const QualityColumn& c = columns[first];
    if ((c.put != put_at && c.put != put_hundredths) || c.lead != 0 || first + LEADS > columns.size()) return false;
    for (size_t i = 1; i < static_cast<size_t>(LEADS); ++i) {
        const QualityColumn& next = columns[first + i];
        if (next.put != c.put || next.family != c.family || next.lead != i) return false;
    }
    return true;
}

std::vector<RowStep> make_steps(const std::vector<QualityColumn>& columns) {
    std::vector<RowStep> steps;
    for (size_t c = 0; c < columns.size(); c += steps.back().count)
        steps.push_back({c, is_run(columns, c) ? static_cast<size_t>(LEADS) : 1});
    return steps;
}

// A table's columns with the steps its rows are written in.
struct RowLayout {
    std::vector<QualityColumn> columns;
    std::vector<RowStep> steps;
};

RowLayout make_layout(bool recovery, bool reference) {
    RowLayout l{make_columns(recovery, reference), {}};
    l.steps = make_steps(l.columns);
    return l;
}

// Each layout made at its first use: a batch writes one of them, and a
// list of hundreds of columns is not made for nothing.
const RowLayout& row_layout(bool recovery, bool reference) {
    if (recovery) {
        if (reference) {
            static const RowLayout both = make_layout(true, true);
            return both;
        }
        static const RowLayout recovered = make_layout(true, false);
        return recovered;
    }
    if (reference) {
        static const RowLayout referred = make_layout(false, true);
        return referred;
    }
    static const RowLayout plain = make_layout(false, false);
    return plain;
}

}  // namespace

const std::vector<QualityColumn>& quality_columns(bool recovery, bool reference) {
    return row_layout(recovery, reference).columns;
}

std::string quality_header(bool recovery, bool reference) {
    std::string out;
    const std::vector<QualityColumn>& columns = quality_columns(recovery, reference);
    for (size_t c = 0; c < columns.size(); ++c) {
        if (c > 0) out += ',';
        append_csv_field(out, columns[c].name);
    }
    out += "\r\n";
    return out;
}

void append_quality_row(std::string& out, const BeatRecord& beat, bool recovery, bool reference) {
    const RowLayout& layout = row_layout(recovery, reference);
    const std::vector<QualityColumn>& columns = layout.columns;
    // Cells are laid in a buffer, handed to `out` when the next might not
    // fit and at the end: a string's append per cell costs more than the cell.
    char buf[8192];
    char* p = buf;
    const auto flush = [&] {
        out.append(buf, static_cast<size_t>(p - buf));
        p = buf;
    };
    const auto room = [&](size_t n) {
        if (static_cast<size_t>(buf + sizeof buf - p) < n) flush();
    };
    // A text, or a number too long to lay: appended to the line itself,
    // and quoted in its place where it must be.
    const auto append = [&](const QualityColumn& column) {
        flush();
        const size_t start = out.size();
        column.append(out, beat, column);
        if (column.plain || out.find_first_of(",\"\r\n", start) == std::string::npos) return;
        const std::string text = out.substr(start);
        out.resize(start);
        append_csv_field(out, text);
    };
    for (const RowStep& step : layout.steps) {
        const QualityColumn& column = columns[step.first];
        if (step.count > 1) {
            // Room for the commas, the cells and the line's end.
            room(step.count * (column.room + 1) + 2);
            if (column.put == put_at) {
                for (size_t i = 0; i < step.count; ++i) {
                    *p++ = ',';
                    if (beat.at[i]) p = put_number(p, *beat.at[i]);
                }
                continue;
            }
            const std::array<std::optional<double>, LEADS>& values = beat.*column.family;
            for (size_t i = 0; i < step.count; ++i) {
                *p++ = ',';
                if (!values[i]) continue;
                if (char* end = put_short_hundredths(p, *values[i])) {
                    p = end;
                } else {
                    append(columns[step.first + i]);  // leaves the whole buffer for the rest
                }
            }
            continue;
        }
        const bool laid = column.put && column.room + 3 <= sizeof buf;
        if (laid) room(column.room + 3);
        if (step.first > 0) *p++ = ',';
        if (laid) {
            if (char* end = column.put(p, beat, column)) {
                p = end;
                continue;
            }
        }
        append(column);
    }
    *p++ = '\r';  // a laid cell leaves two characters, a text cell the whole buffer
    *p++ = '\n';
    flush();
}

std::string quality_row(const BeatRecord& beat, bool recovery, bool reference) {
    std::string out;
    append_quality_row(out, beat, recovery, reference);
    return out;
}

std::string quality_table_text(const std::vector<BeatRecord>& beats, bool recovery, bool reference) {
    std::string out = quality_header(recovery, reference);
    for (const BeatRecord& b : beats) append_quality_row(out, b, recovery, reference);
    return out;
}

std::string format_flags(const LeadFlags& flags, const LeadFlags& recovery) {
    std::string out;
    append_flags(out, flags, recovery);
    return out;
}

void append_flags(std::string& out, const LeadFlags& flags, const LeadFlags& recovery) {
    char buf[FLAGS_ROOM];
    out.append(buf, static_cast<size_t>(put_flags(buf, flags, recovery) - buf));
}

LeadFlags parse_flags(std::string_view text, LeadFlags* recovery) {
    LeadFlags flags{};
    if (text.empty()) return flags;
    for (;;) {
        const size_t end = text.find(';');
        const std::string_view item = text.substr(0, end);
        const size_t colon = item.find(':');
        const auto lead = parse_integer(item.substr(0, colon));
        const std::string_view kind = colon == std::string_view::npos ? "" : item.substr(colon + 1);
        const auto* name = std::find(std::begin(FLAG_NAMES) + 1, std::end(FLAG_NAMES), kind);
        const auto flag = static_cast<LeadFlag>(name - std::begin(FLAG_NAMES));
        if (!lead || *lead < 1 || *lead > LEADS || name == std::end(FLAG_NAMES) || (is_recovery_flag(flag) && !recovery))
            throw std::invalid_argument("bad flag '" + std::string(item) +
                                        "' (expected LEAD:edge, LEAD:flat or LEAD:edited, LEAD 1..64)");
        (is_recovery_flag(flag) ? *recovery : flags)[*lead - 1] = flag;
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
    table.recovery = position.count(lead_column("rt_", 1)) > 0;
    table.referred = position.count("ref_ms") > 0;
    for (const QualityColumn& c : quality_columns(true, true)) {
        const auto it = position.find(c.name);
        // An optional family (the atf_, rt_ and ari_ columns) is all there or not at all.
        const auto family = [&](const char* prefix) { return c.name.rfind(prefix, 0) == 0; };
        const bool needed = c.required || (table.fractional && family("atf_")) ||
                            (table.recovery && (family("rt_") || family("ari_")));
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
