// Free-form words and fixed-column fields. Numbers are converted with
// std::from_chars, independent of the user's locale.
#include "common/answers.hpp"

#include <charconv>
#include <string>

#include "common/sjis.hpp"

namespace atmap {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The field of `columns` bytes with every blank removed.
std::string field_without_blanks(std::string_view line, int columns) {
    std::string f;
    for (int i = 0; i < columns && i < static_cast<int>(line.size()); ++i)
        if (!is_blank(line[i])) f += line[i];
    return f;
}

}  // namespace

FreeFormWord first_word(std::string_view line) {
    FreeFormWord w;
    size_t i = 0;
    while (i < line.size() && is_blank(line[i])) ++i;
    // An empty or all-blank line keeps blank_line true, so READ_ANSWER waits for another line.
    if (i == line.size()) return w;
    w.blank_line = false;
    const char c = line[i];
    if (c == ',' || c == '/') {
        w.starts_with_separator = true;
        return w;
    }
    // A quote that is never closed takes the word to the line's end, and blanks inside quotes are
    // kept. For example, 'it''s' gives it's.
    if (c == '\'' || c == '"') {
        // A quoted word ends at its closing quote; a doubled quote stands for one.
        for (++i; i < line.size(); ++i) {
            if (line[i] == c) {
                if (i + 1 < line.size() && line[i + 1] == c) {
                    w.word += c;
                    ++i;
                    continue;
                }
                break;
            }
            w.word += line[i];
        }
        return w;
    }
    while (i < line.size() && !is_blank(line[i]) && line[i] != ',' && line[i] != '/') {
        // A double-byte character is never split, whatever its trail byte.
        if (is_sjis_lead(static_cast<unsigned char>(line[i])) && i + 1 < line.size()) w.word += line[i++];
        w.word += line[i++];
    }
    return w;
}

void READ_ANSWER(LineSource& window, float& target) {
    for (;;) {
        FreeFormWord w = first_word(window.read_line());
        if (w.blank_line) continue;
        if (w.starts_with_separator) return;
        const char* b = w.word.data();
        const char* e = b + w.word.size();
        // A leading '+' is skipped before from_chars, so "+2.5" reads 2.5. "2.5x" fails the
        // full-length check and leaves target as it was.
        if (b != e && *b == '+') ++b;
        float v = 0.0f;
        auto res = std::from_chars(b, e, v);
        if (res.ec == std::errc() && res.ptr == e) target = v;
        return;
    }
}

std::optional<int32_t> read_fixed_int(std::string_view line, int columns) {
    const std::string f = field_without_blanks(line, columns);
    // An all-blank field reads as 0, not as a failure.
    if (f.empty()) return 0;
    const char* b = f.data();
    const char* e = b + f.size();
    // The field is not empty here, so *b is readable. "+" alone leaves b == e and gives nothing,
    // and so does a value beyond int32_t's range.
    if (*b == '+') ++b;
    int32_t v = 0;
    auto res = std::from_chars(b, e, v);
    if (b == e || res.ec != std::errc() || res.ptr != e) return std::nullopt;
    return v;
}

std::optional<float> read_fixed_real(std::string_view line, int columns, int implied_decimals) {
    std::string f = field_without_blanks(line, columns);
    if (f.empty()) return 0.0f;
    std::string sign;
    if (f[0] == '+' || f[0] == '-') {
        if (f[0] == '-') sign = "-";
        f.erase(0, 1);
    }
    // ok turns false for a lone sign such as "-" and for any byte other than a digit or a point.
    bool ok = !f.empty();
    int points = 0;
    for (char c : f) {
        if (c == '.') ++points;
        else if (c < '0' || c > '9') ok = false;
    }
    if (!ok || points > 1 || f == ".") return std::nullopt;
    if (points == 0) {
        // Without a point, the last digits of the field are the decimals.
        while (static_cast<int>(f.size()) <= implied_decimals) f.insert(0, "0");
        f.insert(f.size() - static_cast<size_t>(implied_decimals), ".");
    }
    std::string text = sign + f;
    float v = 0.0f;
    // By now text holds only an optional '-', digits and one point.
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

std::optional<bool> yes_no_word(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    // Matching is exact against the listed spellings, so "yES" gives nothing.
    for (std::string_view yes : {"y", "Y", "yes", "Yes", "YES"})
        if (text == yes) return true;
    for (std::string_view no : {"n", "N", "no", "No", "NO"})
        if (text == no) return false;
    return std::nullopt;
}

}  // namespace atmap
