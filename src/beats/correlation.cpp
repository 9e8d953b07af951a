// CR, written step by step so that every rounding is where the threshold
// comparison expects it. The matching of whole records uses a batched form
// of the same arithmetic (recognise.cpp); the tests hold the two equal.
#include "beats/correlation.hpp"

#include <cmath>

namespace atmap::beats {

void CR(const int32_t* first, const int32_t* second, float& result, int count) {
    const double n = count;
    float sum_x = 0.0f;
    float sum_y = 0.0f;
    for (int i = 0; i < count; ++i) {
        sum_x = static_cast<float>(static_cast<double>(sum_x) + first[i]);
        sum_y = static_cast<float>(static_cast<double>(sum_y) + second[i]);
    }
    const auto mean_x = static_cast<float>(sum_x / n);
    const auto mean_y = static_cast<float>(sum_y / n);

    float sum_xx = 0.0f;
    float sum_yy = 0.0f;
    float sum_xy = 0.0f;
    for (int i = 0; i < count; ++i) {
        const double dx = static_cast<double>(first[i]) - mean_x;
        const double dy = static_cast<double>(second[i]) - mean_y;
        const double xx = dx * dx;
        const double yy = dy * dy;
        const double xy = dy * dx;
        sum_xx = static_cast<float>(sum_xx + xx);
        sum_yy = static_cast<float>(sum_yy + yy);
        sum_xy = static_cast<float>(sum_xy + xy);
    }
    const auto s_x = static_cast<float>(std::sqrt(sum_xx / n));
    const auto s_y = static_cast<float>(std::sqrt(sum_yy / n));
    const double denominator = n * s_x * s_y;
    result = static_cast<float>(sum_xy / denominator);
}

}  // namespace atmap::beats
