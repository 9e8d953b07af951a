// Numbers as text for the newer tables and pictures, locale-independent
// (std::to_chars / std::from_chars).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace atmap {

// v with `decimals` digits after the point ("-0.000" loses its sign), every
// digit of any finite double; "inf", "-inf" and "nan" for the others.
std::string fixed_text(double v, int decimals);

// text right-aligned in `width` columns (longer text as it is).
std::string right_aligned(const std::string& text, size_t width);

// A whole finite decimal number (an optional leading '+'); nothing otherwise.
std::optional<double> parse_decimal(std::string_view text);

// A whole decimal integer, the whole text (an optional leading '-'); nothing otherwise.
std::optional<int> parse_whole(std::string_view text);

}  // namespace atmap
