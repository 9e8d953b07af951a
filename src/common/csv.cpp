// RFC 4180 fields and records.
#include "common/csv.hpp"

#include <stdexcept>

#include "common/error.hpp"

namespace atmap {

void append_csv_field(std::string& out, std::string_view text) {
    // Text needing no quotes is written as it is, and empty text stays an empty field.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        // Each quote is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string csv_field(std::string_view text) {
    std::string out;
    append_csv_field(out, text);
    return out;
}

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    size_t i = 0;
    auto fail = [&](const char* what) {
        // The count names the record being read, 1-based.
        throw std::invalid_argument("record " + std::to_string(records.size() + 1) + ": " + what);
    };
    while (i < text.size()) {
        if (text[i] == '"') {
            ++i;
            for (;;) {
                if (i >= text.size()) fail("a quoted field is never closed");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            // A closing quote may be followed only by a comma, a line break or the text's end, so
            // "ab"c fails.
            if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n')
                fail("text after a closing quote");
        }
        while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') field += text[i++];
        record.push_back(std::move(field));
        field.clear();
        if (i >= text.size()) break;
        if (text[i] == ',') {
            ++i;
            // The loop would end before reading a field after a final comma, so it is added here:
            // "a," gives ["a", ""].
            if (i == text.size()) record.emplace_back();
            continue;
        }
        // CR LF, a bare LF or a bare CR each end the record.
        if (text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
        records.push_back(std::move(record));
        record.clear();
    }
    // After a final line break the record is empty, so no empty record is added.
    if (!record.empty()) records.push_back(std::move(record));
    return records;
}

std::vector<std::vector<std::string>> read_records(std::string_view text, const std::string& source) {
    try {
        return parse_csv(text);
    } catch (const std::invalid_argument& e) {
        throw format_error(source, 0, e.what());
    }
}

std::string lead_column(std::string_view prefix, int lead) {
    // Lead 7 gives "at_07" and lead 12 gives "at_12".
    return std::string(prefix) + (lead < 10 ? "0" : "") + std::to_string(lead);
}

}  // namespace atmap
