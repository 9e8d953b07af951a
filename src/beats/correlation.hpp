// The correlation coefficient of two integer sequences, with the
// single-precision accumulation the acceptance threshold depends on.
#pragma once

#include <cstdint>

namespace atmap::beats {

// Pearson's r of first[0..count-1] and second[0..count-1] (elements 1..count
// of the two sequences) into result. Running sums are rounded to single
// precision after every addition; deviations, squares and products are
// formed in double; the two standard deviations are stored in single; the
// denominator is formed in double and the quotient rounded to single.
// A constant sequence gives NaN (0/0).
void CR(const int32_t* first, const int32_t* second, float& result, int count);

}  // namespace atmap::beats
