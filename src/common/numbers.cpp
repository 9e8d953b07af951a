#include "common/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace atmap {

namespace {

// The text of a whole count of the last decimal, `decimals` of them after
// the point, appended to out; laid from the last digit back in a buffer.
void append_scaled(std::string& out, long long count, int decimals) {
    char buf[32];
    char* const end = buf + sizeof buf;
    char* p = end;
    const bool negative = count < 0;
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(count) : static_cast<unsigned long long>(count);
    for (int i = 0; i < decimals; ++i) {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    }
    if (decimals > 0) *--p = '.';
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (negative) *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

constexpr double POW10[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// The tables write tens of thousands of short numbers a recording. Such a
// value scaled to a whole count of the last decimal rounds as std::to_chars
// rounds its exact binary value: the scaling rounds to the nearest double,
// and a tie (a whole count and a half) is a double, so the scaled value
// never lands beyond a tie from the exact one; only a scaled value on a tie
// needs the exact digits. Those, large values and many decimals: none.
std::optional<long long> scaled_count(double v, int decimals) {
    if (decimals > 6) return std::nullopt;
    const double x = v * POW10[decimals];
    if (!(std::fabs(x) < 1e15)) return std::nullopt;
    // floor(x) by a conversion, exact below 1e15 (a call less); -0 gives +0,
    // which changes neither the fraction's test nor the count.
    double below = static_cast<double>(static_cast<long long>(x));
    if (below > x) below -= 1.0;
    const double frac = x - below;  // rounded at most onto 0.5, never past it
    if (frac == 0.5) return std::nullopt;
    return static_cast<long long>(below) + (frac > 0.5 ? 1 : 0);
}

}  // namespace

double decimal_value(double v, int decimals) {
    decimals = std::max(decimals, 0);
    // The count and the power of ten are exact, and a division rounds as
    // reading the decimal text does: to the nearest double.
    if (const std::optional<long long> count = scaled_count(v, decimals))
        return static_cast<double>(*count) / POW10[decimals];
    return *parse_decimal(fixed_text(v, decimals));
}

std::string fixed_text(double v, int decimals) {
    std::string s;
    append_fixed(s, v, decimals);
    return s;
}

void append_fixed(std::string& out, double v, int decimals) {
    if (std::isnan(v)) {  // without the sign bit's "-nan"
        out += "nan";
        return;
    }
    decimals = std::max(decimals, 0);
    if (const std::optional<long long> count = scaled_count(v, decimals)) return append_scaled(out, *count, decimals);
    // Room for the largest double written out in full: a sign, 309 digits,
    // the point and the decimals.
    std::string s(static_cast<size_t>(std::numeric_limits<double>::max_exponent10 + 4 + decimals), '\0');
    const auto res = std::to_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) throw std::length_error("fixed_text: no room for the number");
    s.resize(static_cast<size_t>(res.ptr - s.data()));
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    out += s;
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
