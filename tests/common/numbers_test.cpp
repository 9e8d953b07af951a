// The number helpers every reader and writer shares: whole-text parses that
// refuse trailing or leading junk, and texts that never depend on a buffer's
// size (every finite double written out in full and read back as itself).
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "common/numbers.hpp"

namespace atmap {
namespace {

TEST(Numbers, DecimalsAreWholeAndFinite) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"0.95", 0.95}, {"+2.5", 2.5}, {"-1", -1.0}, {"1e3", 1000.0}, {".5", 0.5},
        {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"1.5x", std::nullopt},
        {" 1", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_decimal(c.text), c.value) << c.text;
}

TEST(Numbers, IntegersAreWholeAndInRange) {
    const struct {
        const char* text;
        std::optional<int> value;
    } cases[] = {
        {"13", 13}, {"-4", -4}, {"0", 0}, {"", std::nullopt}, {"+3", std::nullopt},
        {"1.0", std::nullopt}, {"12a", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_integer(c.text), c.value) << c.text;
    EXPECT_EQ(parse_integer<uint32_t>("4294967295"), 4294967295u);
    EXPECT_EQ(parse_integer<uint32_t>("-1"), std::nullopt);
}

TEST(Numbers, Texts) {
    const struct {
        double v;
        int decimals;
        const char* fixed;
        const char* shortest;
    } cases[] = {
        {0.5, 2, "0.50", "0.5"},
        {1000, 0, "1000", "1000"},
        {-0.0001, 3, "0.000", "-1e-04"},
        {-2.25, 1, "-2.2", "-2.25"},
        {1e300, 1, nullptr, "1e+300"},
        {-1.7976931348623157e308, 2, nullptr, "-1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortest);
        EXPECT_EQ(number_text(c.v), c.shortest);
        const std::string fixed = fixed_text(c.v, c.decimals);
        if (c.fixed) {
            EXPECT_EQ(fixed, c.fixed);
        } else {  // every digit of a huge value, then the decimals: nothing cut short
            EXPECT_EQ(parse_decimal(fixed), c.v);
            EXPECT_EQ(fixed.substr(fixed.size() - 1 - static_cast<size_t>(c.decimals)),
                      "." + std::string(static_cast<size_t>(c.decimals), '0'));
        }
    }
}

TEST(FixedText, EveryFiniteDoubleInFullThatReadsBack) {
    // Doubles this large are whole numbers: their full text reads back exactly.
    for (const double v : {1e300, -1e300, DBL_MAX, -DBL_MAX, 1e22, -4096.0}) {
        for (const int decimals : {0, 2}) {
            const std::string s = fixed_text(v, decimals);
            SCOPED_TRACE(s);
            EXPECT_EQ(s.find_first_not_of("-0123456789."), std::string::npos);
            EXPECT_EQ(parse_decimal(s), v);
            if (decimals == 2) {
                EXPECT_EQ(s.substr(s.size() - 3), ".00");
            }
        }
    }
    EXPECT_EQ(fixed_text(DBL_MAX, 0).size(), 309u);
    EXPECT_EQ(fixed_text(-DBL_MAX, 4).size(), 1u + 309u + 5u);
}

TEST(FixedText, SignsAndNonFiniteValues) {
    const struct {
        double v;
        int decimals;
        const char* want;
    } cases[] = {
        {-0.0001, 3, "0.000"},
        {-0.0, 0, "0"},
        {-0.5, 1, "-0.5"},
        {INFINITY, 2, "inf"},
        {-INFINITY, 2, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixed_text(c.v, c.decimals), c.want) << c.v;
}

// v as std::to_chars writes it, without the sign of a zero.
std::string reference_fixed(double v, int decimals) {
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    std::string s(buf, res.ptr);
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// The short path for table-sized numbers writes what std::to_chars writes
// (the exact binary value rounded, ties to even), and its value is the
// text's read back, sign of zero included: at ties, beside them, and at
// random over every magnitude it takes and beyond.
TEST(FixedText, ShortNumbersAsToCharsWritesThem) {
    const auto reference = reference_fixed;
    std::vector<double> values = {0.0, 0.005, 0.015, 0.125, -0.125, 2.675, 1.005, -1.005, 0.5, 1.5, 2.5, -2.5,
                                  999999999.5, 1e9, -1e9, 0.045, 12.345, 4503599627370495.5};
    std::mt19937_64 random(24);
    for (int i = 0; i < 200000; ++i) {
        const double magnitude = std::pow(10.0, std::uniform_real_distribution<double>(-4.0, 11.0)(random));
        const double v = (random() & 1 ? -1.0 : 1.0) * magnitude * std::uniform_real_distribution<double>(0.0, 1.0)(random);
        values.push_back(v);
        const double tie = (std::floor(v * 100.0) + 0.5) / 100.0;  // a tie of two decimals, as near as a double gets
        values.push_back(tie);
        values.push_back(std::nextafter(tie, 0.0));
        values.push_back(std::nextafter(tie, INFINITY));
    }
    size_t differing = 0, misread = 0;
    for (const double v : values)
        for (int decimals = 0; decimals <= 7; ++decimals) {
            const std::string want = reference(v, decimals);
            std::string line = "x,";  // appended to a line as a table writes it
            append_fixed(line, v, decimals);
            if (fixed_text(v, decimals) != want || line != "x," + want) {
                if (++differing <= 5) ADD_FAILURE() << v << " with " << decimals << ": " << fixed_text(v, decimals)
                                                    << " against " << want;
            }
            const double value = decimal_value(v, decimals), read = *parse_decimal(want);
            if (value != read || std::signbit(value) != std::signbit(read)) {
                if (++misread <= 5) ADD_FAILURE() << v << " with " << decimals << ": " << value << " against " << want;
            }
        }
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(misread, 0u);
}

// Every hundredth the tables' columns can hold and far beyond (+-2000 ms;
// the reader takes +-1000), as a record holds it (the double nearest
// count / 100) and the doubles beside it, laid in place and appended, is
// the text std::to_chars writes.
TEST(FixedText, EveryHundredthAsToCharsWritesIt) {
    size_t differing = 0;
    for (long count = -200000; count <= 200000; ++count) {
        const double v = static_cast<double>(count) / 100.0;
        for (const double x : {v, std::nextafter(v, -INFINITY), std::nextafter(v, INFINITY)}) {
            const std::string want = reference_fixed(x, 2);
            char buf[SHORT_FIXED_ROOM];
            char* end = put_short_fixed(buf, x, 2);
            char hundredths[SHORT_FIXED_ROOM];
            char* hundredths_end = put_short_hundredths(hundredths, x);
            std::string line = "x,";
            append_fixed(line, x, 2);
            if ((!end || std::string(buf, end) != want || line != "x," + want || !hundredths_end ||
                 std::string(hundredths, hundredths_end) != want) &&
                ++differing <= 5)
                ADD_FAILURE() << x << ": " << (end ? std::string(buf, end) : "(not laid)") << " / " << line
                              << " against " << want;
        }
    }
    EXPECT_EQ(differing, 0u);
    char buf[SHORT_FIXED_ROOM];
    EXPECT_EQ(std::string(+buf, put_short_fixed(buf, -0.0, 2)), "0.00");
    EXPECT_EQ(std::string(+buf, put_short_fixed(buf, -0.004, 2)), "0.00");
    // Not short: nothing laid, and fixed_text writes them.
    for (const double v : {0.125, 1e15, -1e300, double(NAN), double(INFINITY)}) {
        EXPECT_EQ(put_short_fixed(buf, v, 2), nullptr) << v;
        EXPECT_EQ(put_short_hundredths(buf, v), nullptr) << v;
    }
    EXPECT_EQ(put_short_fixed(buf, 1.0, 7), nullptr);
}

}  // namespace
}  // namespace atmap
