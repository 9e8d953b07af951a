#include "common/numbers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace atmap {

namespace {

// Powers of ten as whole numbers, 10^0..10^19.
constexpr unsigned long long POW10_WHOLE[] = {1ull,
                                              10ull,
                                              100ull,
                                              1000ull,
                                              10000ull,
                                              100000ull,
                                              1000000ull,
                                              10000000ull,
                                              100000000ull,
                                              1000000000ull,
                                              10000000000ull,
                                              100000000000ull,
                                              1000000000000ull,
                                              10000000000000ull,
                                              100000000000000ull,
                                              1000000000000000ull,
                                              10000000000000000ull,
                                              100000000000000000ull,
                                              1000000000000000000ull,
                                              10000000000000000000ull};

// u's digits laid at p; returns their end. A table's numbers are short:
// counted from the fewest digits up.
char* put_digits(char* p, unsigned long long u) {
    int n = 1;
    while (n < 20 && u >= POW10_WHOLE[n]) ++n;
    put_digits_before(p + n, u);
    return p + n;
}

// Exactly `decimals` digits of f (below 10^decimals), leading zeros kept.
char* put_decimals(char* p, unsigned long long f, int decimals) {
    char* const end = p + decimals;
    char* q = end;
    for (; decimals >= 2; decimals -= 2) {
        q -= 2;
        std::memcpy(q, DIGIT_PAIRS + 2 * (f % 100), 2);
        f /= 100;
    }
    if (decimals == 1) q[-1] = static_cast<char>('0' + f);
    return end;
}

// The text of a whole count of the last decimal, `decimals` (0..6) of them
// after the point, laid at p; returns its end. A count of 0 has no sign.
[[gnu::always_inline]] inline char* put_scaled(char* p, long long count, int decimals) {
    const bool negative = count < 0;
    const unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(count) : static_cast<unsigned long long>(count);
    if (negative) *p++ = '-';
    if (decimals == 2) {  // the tables' hundredths: a constant divisor, one pair after the point
        const unsigned long long whole = u / 100, f = u - whole * 100;
        p = put_digits(p, whole);
        p[0] = '.';
        std::memcpy(p + 1, DIGIT_PAIRS + 2 * f, 2);
        return p + 3;
    }
    const unsigned long long scale = POW10_WHOLE[decimals], whole = u / scale;
    p = put_digits(p, whole);
    if (decimals == 0) return p;
    *p++ = '.';
    return put_decimals(p, u - whole * scale, decimals);
}

constexpr double POW10[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};

// The tables write tens of thousands of short numbers a recording. Such a
// value scaled to a whole count of the last decimal rounds as std::to_chars
// rounds its exact binary value: the scaling rounds to the nearest double,
// and a tie (a whole count and a half) is a double, so the scaled value
// never lands beyond a tie from the exact one; only a scaled value on a tie
// needs the exact digits. Those, large values and many decimals: none.
// Inlined in its two callers: it is most of their work.
[[gnu::always_inline]] inline std::optional<long long> scaled_count(double v, int decimals) {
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

char* put_short_fixed(char* p, double v, int decimals) {
    decimals = std::max(decimals, 0);
    const std::optional<long long> count = scaled_count(v, decimals);
    return count ? put_scaled(p, *count, decimals) : nullptr;
}

char* put_short_hundredths(char* p, double v) {
    // The same steps with the decimals known: the scaling and the divisor constants.
    const std::optional<long long> count = scaled_count(v, 2);
    return count ? put_scaled(p, *count, 2) : nullptr;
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
    char buf[SHORT_FIXED_ROOM];
    if (const char* end = put_short_fixed(buf, v, decimals)) {
        out.append(buf, static_cast<size_t>(end - buf));
        return;
    }
    decimals = std::max(decimals, 0);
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
