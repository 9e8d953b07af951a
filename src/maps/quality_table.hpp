// The quality table that batch analysis writes (src/batch/tables) and the
// maps and the scoring read: one row per accepted beat, RFC 4180 CSV with a header row. Columns
// are found by name, so their order and any further columns do not matter:
//   recording, beat, time_ms, corr, lag_ms   the beat and its match
//   at_01..at_64    integer activation times, ms relative to the beat
//                   (stored position - 100); empty where none was found
//   flags           LEAD:edge (activation at the edge of the search,
//                   position 3 or 198) or LEAD:flat (no downstroke at all),
//                   in lead order, separated by ';', e.g. 12:edge;40:flat
//   atf_01..atf_64  (optional) the sub-millisecond times, same reference
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/constants.hpp"

namespace atmap::maps {

enum class LeadFlag : unsigned char { None, Edge, Flat };

using LeadFlags = std::array<LeadFlag, LEADS>;  // index lead - 1

struct TableBeat {
    std::string recording;
    int beat = 0;
    double time_ms = 0.0;
    double corr = 0.0;
    double lag_ms = 0.0;
    std::array<std::optional<int>, LEADS> at{};      // index lead - 1
    std::array<std::optional<double>, LEADS> atf{};  // empty when the table has no atf_ columns
    LeadFlags flags{};

    // The time a map shows for a lead: the fractional time when present,
    // else the integer one; nothing for a flagged lead or one without a time.
    std::optional<double> map_time(int lead) const;
};

struct QualityTable {
    std::vector<TableBeat> beats;  // in file order
    bool fractional = false;       // the atf_ columns are present
};

// A table, layout or truth file that cannot be read: the message names the source and the line.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QualityTable parse_quality_table(std::string_view text, const std::string& source);

// The flags column: "" when none; throws std::invalid_argument on a bad item.
std::string format_flags(const LeadFlags& flags);
LeadFlags parse_flags(std::string_view text);

// "at_07", "atf_12": the column of a lead.
std::string lead_column(std::string_view prefix, int lead);

// The records of a CSV text, the first being the header; a broken quote
// becomes a FormatError naming the source.
std::vector<std::vector<std::string>> read_records(std::string_view text, const std::string& source);

// "SOURCE:LINE: what" (line 0: "SOURCE: what").
FormatError format_error(const std::string& source, size_t line, const std::string& what);

}  // namespace atmap::maps
