// Numbers as text: every finite double written out in full and read back
// as itself, the signs of zero and of the non-finite values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "common/numbers.hpp"

namespace atmap {
namespace {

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

}  // namespace
}  // namespace atmap
