// The number helpers every reader and writer shares: whole-text parses that
// refuse trailing or leading junk, and texts that never depend on a buffer's size.
#include <gtest/gtest.h>

#include <optional>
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

}  // namespace
}  // namespace atmap
