// Reading the quality table: the header names the columns, each row is
// checked for its field count and its numbers, and every complaint names
// the line (counting the header as line 1).
#include "maps/quality_table.hpp"

#include <cmath>
#include <map>

#include "common/csv.hpp"
#include "common/numbers.hpp"

namespace atmap::maps {

std::optional<double> TableBeat::map_time(int lead) const {
    // `lead` is 1-based. A flag hides the lead even when it has a time.
    if (flags[lead - 1] != LeadFlag::None) return std::nullopt;
    // The fractional time wins over the integer one when both are present.
    if (atf[lead - 1]) return atf[lead - 1];
    if (at[lead - 1]) return static_cast<double>(*at[lead - 1]);
    return std::nullopt;
}

std::string lead_column(std::string_view prefix, int lead) {
    return std::string(prefix) + (lead < 10 ? "0" : "") + std::to_string(lead);
}

FormatError format_error(const std::string& source, size_t line, const std::string& what) {
    return FormatError(source + (line ? ":" + std::to_string(line) : std::string()) + ": " + what);
}

std::vector<std::vector<std::string>> read_records(std::string_view text, const std::string& source) {
    try {
        return parse_csv(text);
    } catch (const std::invalid_argument& e) {
        throw format_error(source, 0, e.what());
    }
}

// Leads are written in ascending order, with ';' only between items. For example, lead 12 Edge and
// lead 40 Flat give "12:edge;40:flat".
std::string format_flags(const LeadFlags& flags) {
    std::string out;
    for (int lead = 1; lead <= LEADS; ++lead) {
        const LeadFlag f = flags[lead - 1];
        if (f == LeadFlag::None) continue;
        if (!out.empty()) out += ';';
        out += std::to_string(lead) + (f == LeadFlag::Edge ? ":edge" : ":flat");
    }
    return out;
}

LeadFlags parse_flags(std::string_view text) {
    LeadFlags flags{};
    // Empty text means no flags. Any other text is split on ';', and every item must parse.
    if (text.empty()) return flags;
    for (;;) {
        const size_t end = text.find(';');
        const std::string_view item = text.substr(0, end);
        const size_t colon = item.find(':');
        const auto lead = parse_integer(item.substr(0, colon));
        // An item without a colon gets an empty kind, so it fails the check below. A trailing ';'
        // leaves an empty last item that fails in the same way.
        const std::string_view kind = colon == std::string_view::npos ? "" : item.substr(colon + 1);
        if (!lead || *lead < 1 || *lead > LEADS || (kind != "edge" && kind != "flat"))
            throw std::invalid_argument("bad flag '" + std::string(item) + "' (expected LEAD:edge or LEAD:flat, LEAD 1..64)");
        // A lead named twice keeps its last kind.
        flags[*lead - 1] = kind == "edge" ? LeadFlag::Edge : LeadFlag::Flat;
        if (end == std::string_view::npos) return flags;
        text.remove_prefix(end + 1);
    }
}

QualityTable parse_quality_table(std::string_view text, const std::string& source) {
    auto fail = [&](size_t line, const std::string& what) { return format_error(source, line, what); };
    const auto records = read_records(text, source);
    if (records.empty()) throw fail(0, "empty file (expected a header row)");

    std::map<std::string, size_t, std::less<>> column;
    // If a header name repeats, emplace keeps its first column.
    for (size_t c = 0; c < records[0].size(); ++c) column.emplace(records[0][c], c);
    auto need = [&](const std::string& name) {
        const auto it = column.find(name);
        if (it == column.end()) throw fail(1, "no column '" + name + "' in the header");
        return it->second;
    };
    const size_t c_recording = need("recording"), c_beat = need("beat"), c_time = need("time_ms"),
                 c_corr = need("corr"), c_lag = need("lag_ms"), c_flags = need("flags");
    std::array<size_t, LEADS> c_at{}, c_atf{};
    QualityTable table;
    // The presence of atf_01 alone decides this. Once it is present, all 64 atf_ columns become
    // required.
    table.fractional = column.count(lead_column("atf_", 1)) > 0;
    for (int lead = 1; lead <= LEADS; ++lead) {
        c_at[lead - 1] = need(lead_column("at_", lead));
        if (table.fractional) c_atf[lead - 1] = need(lead_column("atf_", lead));
    }

    for (size_t r = 1; r < records.size(); ++r) {
        const auto& f = records[r];
        const size_t line = r + 1;
        // A record made of one empty field is taken as blank, whatever the header's width.
        if (f.size() == 1 && f[0].empty()) continue;  // a blank line
        if (f.size() != records[0].size())
            throw fail(line, std::to_string(f.size()) + " fields, the header has " + std::to_string(records[0].size()));
        auto number = [&](size_t c) {
            const auto v = parse_decimal(f[c]);
            if (!v) throw fail(line, records[0][c] + " is not a number: '" + f[c] + "'");
            return *v;
        };
        TableBeat b;
        b.recording = f[c_recording];
        const auto beat = parse_integer(f[c_beat]);
        if (!beat) throw fail(line, "beat is not a whole number: '" + f[c_beat] + "'");
        b.beat = *beat;
        b.time_ms = number(c_time);
        b.corr = number(c_corr);
        b.lag_ms = number(c_lag);
        for (int lead = 1; lead <= LEADS; ++lead) {
            const std::string& at = f[c_at[lead - 1]];
            // An empty at_ cell stays nullopt, which means no time. Anything else must be a whole
            // number.
            if (!at.empty()) {
                b.at[lead - 1] = parse_integer(at);
                if (!b.at[lead - 1]) throw fail(line, lead_column("at_", lead) + " is not a whole number: '" + at + "'");
            }
            // An empty atf_ cell also stays nullopt, and map_time then falls back to the integer
            // time.
            if (table.fractional && !f[c_atf[lead - 1]].empty()) b.atf[lead - 1] = number(c_atf[lead - 1]);
        }
        try {
            b.flags = parse_flags(f[c_flags]);
        } catch (const std::invalid_argument& e) {
            // parse_flags reports its own complaint, and here it is given the line number.
            throw fail(line, e.what());
        }
        table.beats.push_back(std::move(b));
    }
    return table;
}

}  // namespace atmap::maps
