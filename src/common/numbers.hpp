// Numbers as text and text as numbers, locale-independent (std::to_chars /
// std::from_chars), for the command lines, the newer tables and pictures.
#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace atmap {

// v with `decimals` digits after the point ("-0.000" loses its sign), every
// digit of any finite double; "inf", "-inf" and "nan" for the others.
std::string fixed_text(double v, int decimals);
// The same text appended to `out` (a table's line), with no string of its own.
void append_fixed(std::string& out, double v, int decimals);
// Room for what put_short_fixed lays: a sign, at most 16 digits (a count
// of the last decimal up to 10^15) and the point, or "0." and 6 decimals.
inline constexpr size_t SHORT_FIXED_ROOM = 24;
// fixed_text(v, decimals) laid at p where v is a table's short number (below
// 10^15 of its last decimal and not on a tie of it); returns the text's end,
// or null with nothing laid for the others (NaN, infinities, large values,
// ties, more than 6 decimals), which fixed_text writes.
char* put_short_fixed(char* p, double v, int decimals);
// put_short_fixed(p, v, 2): the tables' hundredths.
char* put_short_hundredths(char* p, double v);
// A finite v as fixed_text(v, decimals) reads back through parse_decimal,
// without forming the text where it need not.
double decimal_value(double v, int decimals);

// Two digits at a time: the text of 0..99 at twice its value.
inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// u's digits laid so that they end at `end` (the last first); returns where they begin.
template <class Unsigned>
char* put_digits_before(char* end, Unsigned u) {
    static_assert(std::is_unsigned_v<Unsigned>);
    while (u >= 100) {
        end -= 2;
        end[0] = DIGIT_PAIRS[2 * (u % 100)];
        end[1] = DIGIT_PAIRS[2 * (u % 100) + 1];
        u /= 100;
    }
    if (u >= 10) {
        end -= 2;
        end[0] = DIGIT_PAIRS[2 * u];
        end[1] = DIGIT_PAIRS[2 * u + 1];
    } else {
        *--end = static_cast<char>('0' + u);
    }
    return end;
}

// The shortest text that reads back as v in its own type ("1000", "0.5",
// "1e+300"; a float's shortest text is a float's, not a double's).
template <class T>
std::string number_text(T v) {
    static_assert(std::is_arithmetic_v<T>);
    char buf[32];  // the longest shortest form, "-2.2250738585072014e-308", is 24
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// The same text appended to `out`.
template <class T>
void append_number(std::string& out, T v) {
    static_assert(std::is_arithmetic_v<T>);
    char buf[32];
    out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// text right-aligned in `width` columns (longer text as it is).
std::string right_aligned(const std::string& text, size_t width);

// A whole finite decimal number (an optional leading '+'); nothing otherwise.
std::optional<double> parse_decimal(std::string_view text);

// A whole integer in T's range (digits after an optional '-'); nothing otherwise.
template <class T = int>
std::optional<T> parse_integer(std::string_view text) {
    static_assert(std::is_integral_v<T>);
    T v{};
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace atmap
