/*
 * Reads, writes and builds electrode layouts. parse_layout checks each CSV record as it goes, then
 * checks the set as a whole for missing leads and shared places. layout_csv writes a layout back
 * with the same header and field order, and places_of passes positions and panel numbers on to the
 * bad-lead code. Each lead's panel field indexes the panels list.
 */
#include "maps/layout.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/numbers.hpp"

namespace atmap::maps {

namespace {

constexpr int GRID = 8;  // leads per row of the default grid

}  // namespace

Layout default_layout() {
    Layout l;
    l.panels = {"schematic 8 x 8 grid"};
    // Rows run from the top down: j = 0 (lead 1) lands at (0, 7), j = 7 at (7, 7) and j = 56 (lead
    // 57) at (0, 0), since y grows upward.
    for (int j = 0; j < LEADS; ++j) l.position[j] = {static_cast<double>(j % GRID), static_cast<double>(GRID - 1 - j / GRID)};
    return l;
}

Layout parse_layout(std::string_view text, const std::string& source) {
    auto fail = [&](size_t line, const std::string& what) { return format_error(source, line, what); };
    const auto records = read_records(text, source);
    if (records.empty() || records[0] != std::vector<std::string>{"lead", "x", "y", "panel"})
        throw fail(1, "the header must be lead,x,y,panel");
    Layout l;
    // Holds the file line each lead was given on. A 0 means the lead is not yet seen, which works
    // because data lines start at 2.
    std::array<size_t, LEADS> line_of{};
    std::map<std::string, int> panel_index;
    for (size_t r = 1; r < records.size(); ++r) {
        const auto& f = records[r];
        const size_t line = r + 1;
        // A blank line reads as one empty field and is skipped.
        if (f.size() == 1 && f[0].empty()) continue;
        if (f.size() != 4) throw fail(line, std::to_string(f.size()) + " fields, expected 4 (lead,x,y,panel)");
        // A lead that does not parse becomes 0, so it falls into the range error below.
        const int lead = parse_integer(f[0]).value_or(0);
        if (lead < 1 || lead > LEADS)
            throw fail(line, "lead must be a whole number 1..64, not '" + f[0] + "'");
        if (line_of[lead - 1]) throw fail(line, "lead " + f[0] + " is already on line " + std::to_string(line_of[lead - 1]));
        const auto x = parse_decimal(f[1]);
        const auto y = parse_decimal(f[2]);
        for (const auto& [axis, v, cell] : {std::tuple{"x", x, &f[1]}, std::tuple{"y", y, &f[2]}}) {
            if (!v) throw fail(line, axis + (" of lead " + f[0]) + " is not a number: '" + *cell + "'");
            if (std::abs(*v) > MAX_COORDINATE)
                throw fail(line, axis + (" of lead " + f[0]) + " is beyond +-" + fixed_text(MAX_COORDINATE, 0) + ": '" +
                                     *cell + "'");
        }
        if (f[3].empty()) throw fail(line, "lead " + f[0] + " has no panel name");
        // emplace keeps the first index given to a name, so panels are numbered by first
        // appearance: anterior, posterior, anterior gives 0, 1, 0.
        const auto [it, added] = panel_index.emplace(f[3], static_cast<int>(l.panels.size()));
        if (added) l.panels.push_back(f[3]);
        line_of[lead - 1] = line;
        l.position[lead - 1] = {*x, *y};
        l.panel[lead - 1] = it->second;
    }
    std::string missing;
    for (int lead = 1; lead <= LEADS; ++lead)
        if (!line_of[lead - 1]) missing += (missing.empty() ? "" : ", ") + std::to_string(lead);
    if (!missing.empty()) throw fail(0, "leads missing: " + missing);
    // Every pair of leads within a panel is compared on exact coordinates, and the error names the
    // later lead's line.
    for (int a = 0; a < LEADS; ++a)
        for (int b = a + 1; b < LEADS; ++b)
            if (l.panel[a] == l.panel[b] && l.position[a].x == l.position[b].x && l.position[a].y == l.position[b].y)
                throw fail(line_of[b], "lead " + std::to_string(b + 1) + " is at the same place as lead " +
                                           std::to_string(a + 1) + " in panel " + l.panels[l.panel[b]]);
    return l;
}

std::string layout_csv(const Layout& l) {
    // Rows go out in lead order with CRLF endings, and only the panel name passes through
    // csv_field.
    std::string out = "lead,x,y,panel\r\n";
    for (int j = 0; j < LEADS; ++j)
        out += std::to_string(j + 1) + ',' + number_text(l.position[j].x) + ',' + number_text(l.position[j].y) + ',' +
               csv_field(l.panels[l.panel[j]]) + "\r\n";
    return out;
}

conditioning::Places places_of(const Layout& layout) {
    conditioning::Places p{};
    for (int j = 0; j < LEADS; ++j) p[j] = {layout.position[j].x, layout.position[j].y, layout.panel[j]};
    return p;
}

}  // namespace atmap::maps
