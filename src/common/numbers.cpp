#include "common/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace atmap {

std::string fixed_text(double v, int decimals) {
    if (std::isnan(v)) return "nan";  // without the sign bit's "-nan"
    decimals = std::max(decimals, 0);
    // Room for the largest double written out in full: a sign, 309 digits,
    // the point and the decimals.
    std::string s(static_cast<size_t>(std::numeric_limits<double>::max_exponent10 + 4 + decimals), '\0');
    const auto res = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) throw std::length_error("fixed_text: no room for the number");
    s.resize(static_cast<size_t>(res.ptr - s.data()));
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string right_aligned(const std::string& text, size_t width) {
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

std::optional<double> parse_decimal(std::string_view text) {
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text[0] == '-') return std::nullopt;  // "+-1"
    }
    double v = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

}  // namespace atmap
