// The activation window of a beat at row t: positions 1..200 are rows
// t-99..t+100 (position 100 is the beat). A lead's five-point difference
// is defined at positions 3..198, so the search runs over those, and a
// time found at either end may be the window's cut rather than the lead's
// own downstroke.
#pragma once

#include <cstdint>

#include "common/constants.hpp"

namespace atmap::activation {

inline constexpr int FIRST_POSITION = 3;                      // first position of the search
inline constexpr int LAST_POSITION = AT_WINDOW_LENGTH - 2;    // last position of the search (198)
inline constexpr int NO_DIFFERENCE = 9999;                    // start of the smallest difference
inline constexpr int SEARCH_POSITIONS = LAST_POSITION - FIRST_POSITION + 1;  // 196

// One beat's five-point differences, every lead at every position of the
// search, worked out at once in 16 bits where they fit (beat_differences):
// at[i - FIRST_POSITION][lead - 1] is lead's difference at position i, and
// least[lead - 1] the smallest of them, or NO_DIFFERENCE when none is below it.
struct BeatDifferences {
    int16_t at[SEARCH_POSITIONS][LEADS];
    int16_t least[LEADS];
};

// The five-point difference at a sample from its neighbours two and one
// before (m2, m1) and one and two after (p1, p2): the slope that the
// activation time is the steepest fall of.
template <class T>
constexpr T five_point_difference(T m2, T m1, T p1, T p2) {
    return 2 * p1 + p2 - 2 * m1 - m2;
}

}  // namespace atmap::activation
