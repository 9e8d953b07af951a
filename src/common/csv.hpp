// Comma-separated values as RFC 4180 has them: fields holding a comma, a
// double quote or a line break are quoted, a quote inside doubled; records
// end with CR LF (a reader also takes a bare LF).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace atmap {

// One field as it stands in a record, quoted only where it must be.
std::string csv_field(std::string_view text);
// The same, appended to a line being built.
void append_csv_field(std::string& out, std::string_view text);

// The records of a whole text, each a list of fields. A final line break
// does not open an empty record. Throws std::invalid_argument naming the
// record (1-based) on a quote that is never closed or text after a closing quote.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

// The same for a file's text: a broken quote becomes a FormatError naming the source.
std::vector<std::vector<std::string>> read_records(std::string_view text, const std::string& source);

// "at_07", "atf_12": the column of a lead.
std::string lead_column(std::string_view prefix, int lead);

}  // namespace atmap
