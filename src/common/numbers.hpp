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
// A finite v as fixed_text(v, decimals) reads back through parse_decimal,
// without forming the text where it need not.
double decimal_value(double v, int decimals);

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
