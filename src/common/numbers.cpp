#include "common/numbers.hpp"

#include <cfloat>
#include <cmath>

namespace atmap {

std::string fixed_text(double v, int decimals) {
    // Room for every digit of the largest double, its sign and point: to_chars never runs short.
    std::string s(DBL_MAX_10_EXP + 4 + static_cast<size_t>(decimals > 0 ? decimals : 0), '\0');
    const auto res = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed, decimals);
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
