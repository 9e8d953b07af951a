// Order statistics of a sample. Each takes its values by copy, which it
// partly sorts; an empty sample gives 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace atmap {

// The middle value; for an even count, the mean of the two middle ones.
inline double median_of(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    if (v.size() % 2 == 1) return v[mid];
    return (v[mid] + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid))) / 2.0;
}

// The value at index count / 2 in order: for an even count the upper of
// the two middle ones, a value the sample holds.
inline double upper_median_of(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The value at index floor(q (count - 1)) in order.
inline double quantile_of(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    const auto at = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), at, v.end());
    return *at;
}

}  // namespace atmap
