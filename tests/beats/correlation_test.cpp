// The correlation coefficient: worked values, sign, the constant (NaN)
// case and its invariances.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "beats/correlation.hpp"

namespace atmap {
namespace {

// Each value wraps a product into -1000..1000 and adds a ramp of 20 per sample, so the result
// spans about -1000..2000 and is neither constant nor a straight line. The affine and NaN cases
// rely on it not being constant.
std::vector<int32_t> shape() {
    std::vector<int32_t> x(51);
    for (int i = 0; i < 51; ++i) x[i] = (i * 7919) % 2001 - 1000 + 20 * i;
    return x;
}

std::vector<int32_t> affine(const std::vector<int32_t>& x, int32_t a, int32_t b) {
    std::vector<int32_t> y;
    for (int32_t v : x) y.push_back(a * v + b);
    return y;
}

// r starts at -99 so that a CR call that never wrote r fails every expected value below.
float cr(const std::vector<int32_t>& x, const std::vector<int32_t>& y, int count = 51) {
    float r = -99.0f;
    beats::CR(x.data(), y.data(), r, count);
    return r;
}

TEST(Correlation, WorkedValues) {
    struct Case {
        const char* name;
        std::vector<int32_t> x, y;
        int count;
        float r;
    };
    const auto x = shape();
    const Case cases[] = {
        {"identical", x, x, 51, 1.0f},
        {"positive affine", x, affine(x, 3, 100), 51, 1.0f},
        {"negative affine", x, affine(x, -2, 5), 51, -1.0f},
        {"three samples by hand", {1, 2, 3}, {1, 3, 2}, 3, 0.5f},
        {"only count elements are used", {1, 2, 3, 4, 5, 900}, {2, 4, 6, 8, 10, -900}, 5, 1.0f},
        {"16-bit extremes", {-32768, 32767, -32768, 32767}, {32767, -32768, 32767, -32768}, 4, -1.0f},
    };
    // EXPECT_FLOAT_EQ allows a few units in the last place, so the hand-worked 0.5 and the exact
    // plus or minus 1 must come out nearly bit-exact.
    for (const auto& c : cases) EXPECT_FLOAT_EQ(cr(c.x, c.y, c.count), c.r) << c.name;
}

TEST(Correlation, ConstantSequenceGivesNaNThatNeverWins) {
    const auto x = shape();
    const std::vector<int32_t> zeros(51, 0), sevens(51, 7);
    for (const auto& [first, second] : {std::pair{x, zeros}, std::pair{zeros, x}, std::pair{sevens, x}, std::pair{zeros, sevens}}) {
        const float r = cr(first, second);
        EXPECT_TRUE(std::isnan(r));
        // NaN compares false with everything, so a constant window can never beat a running best
        // that starts at 0 or at -1.
        EXPECT_FALSE(r > 0.0f);
        EXPECT_FALSE(r > -1.0f);
    }
}

TEST(Correlation, UnchangedByOffsetAndPositiveScale) {
    const auto x = shape();
    auto y = x;
    // Raising every third sample keeps the two sequences related but not affine, so r lands
    // strictly between 0.5 and 0.99.
    for (size_t i = 0; i < y.size(); i += 3) y[i] += 400;  // a related but different shape
    const float r = cr(x, y);
    ASSERT_GT(r, 0.5f);
    ASSERT_LT(r, 0.99f);
    EXPECT_NEAR(cr(x, affine(y, 1, 5000)), r, 1e-6f);
    EXPECT_NEAR(cr(affine(x, 1, -3000), y), r, 1e-6f);
    EXPECT_NEAR(cr(x, affine(y, 4, 0)), r, 1e-6f);
    // Swapping the arguments must give the same r.
    EXPECT_NEAR(cr(y, x), r, 1e-6f);
}

}  // namespace
}  // namespace atmap
