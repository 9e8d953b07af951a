// Bad leads of one recording, each with its first cause: a lost contact
// (flat), an amplifier at its limit (saturated), mostly hum, far more
// high-frequency noise than its neighbours, or a signal unlike its
// neighbours' (a lead swapped, an electrode off its place). Neighbours are
// plain data: the analysis layer knows no layout file, the caller passes
// the positions (the default: the schematic 8 x 8 grid).
#pragma once

#include <array>
#include <vector>

#include "common/constants.hpp"
#include "common/state.hpp"

namespace atmap::conditioning {

enum class BadCause : unsigned char { None, Flat, Saturated, Hum, Noisy, Unlike };
using BadLeads = std::array<BadCause, LEADS>;  // index lead - 1

struct Place {
    double x = 0.0, y = 0.0;
    int panel = 0;  // leads of different panels are never neighbours
};
using Places = std::array<Place, LEADS>;  // index lead - 1
using Neighbours = std::array<std::vector<int>, LEADS>;  // lead indices (lead - 1)

// The schematic 8 x 8 grid in lead order, lead 1 top left.
Places grid_places();

// Each lead's neighbours: the leads of its panel within NEIGHBOUR_REACH
// times its nearest one's distance (on a grid: the eight around it).
inline constexpr double NEIGHBOUR_REACH = 1.5;
Neighbours neighbours(const Places& places, double reach = NEIGHBOUR_REACH);

inline constexpr int FLAT_RANGE = 8;               // units: a lead that moves no more is flat
inline constexpr double SATURATED_SHARE = 0.05;    // of the rows at the lead's extreme value
inline constexpr double HUM_SHARE = 0.8;           // of the lead's power in the mains line
inline constexpr double HUM_REST = 0.25;           // of its neighbours' power besides the line, at most
inline constexpr double HUM_LIKENESS = 0.5;        // ... unless its shape is this like some good lead's
inline constexpr double NOISE_RATIO = 4.0;         // of its neighbours' typical second difference
inline constexpr double NOISE_FLOOR = 2.0;         // units added to that, for noiseless neighbours
inline constexpr double LIKENESS_MIN = 0.5;        // median best correlation with the neighbours
inline constexpr int SHAPE_LAG = 60;               // ms either way of that correlation
inline constexpr int SHAPE_SMOOTHING = 5;          // rows of the moving average damping white noise
inline constexpr double ACTIVE_QUANTILE = 0.85;    // rows above it are compared
inline constexpr double TIMING_REACH = 2.9;        // the timing's neighbours (the grid's 5 x 5 around)
inline constexpr double TIMING_OFFSET = 6.0;       // ms off the neighbours' plane: unlike them
inline constexpr int TIMING_SEARCH = 80;           // ms either side of a complex's peak where a lead's downstroke is sought
inline constexpr double TIMING_AGREEMENT = 0.75;   // where the falls jump: share of the neighbours that must put a lead off the same way
inline constexpr int RESIDUAL_HALF = 50;            // ms either side of the complexes' peak compared with the interpolation
inline constexpr double RESIDUAL_MIN = 0.2;        // inside the layout: residual (1 - correlation) over it ...
inline constexpr double RESIDUAL_RATIO = 8.0;      // ... and over this many times the neighbours' usual one: unlike them
inline constexpr double RESIDUAL_FLOOR = 0.03;     // the neighbours' usual residual taken as at least this
inline constexpr double UNRELATED = 0.9;           // a residual over this: nearly unrelated to the interpolation
inline constexpr double NEAR_TIMING = 4.0;         // ms off in time, with ...
inline constexpr double NEAR_RESIDUAL = 0.12;      // ... a residual over this ...
inline constexpr double NEAR_RATIO = 4.0;          // ... and this many times the neighbours': unlike them
inline constexpr double BORDER_RESIDUAL = 0.4;     // at the border a lead off in time must also have a residual over this ...
inline constexpr double BORDER_RESIDUAL_RATIO = 5.0;  // ... and this many times its neighbours', or over UNRELATED
inline constexpr double PAIR_OFFSET = 3.0;         // ms: a swapped pair's complexes, exchanged, come this near their places' times ...
inline constexpr double PAIR_GAIN = 2.0;           // ... and fit their interpolations this many times better than the lead's own ...
inline constexpr double PAIR_USUAL = 5.0;          // ... and no worse than this many times its neighbours' usual residual
inline constexpr double MORPH_OWN = 0.3;           // median signed likeness with the neighbours under it: unlike them
inline constexpr double MORPH_INVERTED = 0.95;     // ... unless their |likeness| is above this (inverted, not moved)
inline constexpr double MORPH_SHARED = 0.8;        // ... and when their pairs' likeness is mostly above this
inline constexpr double MORPH_QUANTILE = 0.1;      // "mostly": the share of those pairs allowed below it
inline constexpr size_t MORPH_PAIRS = 8;           // pairs of neighbours at least, to judge that

// The causes found in `raw` (flat, saturated, hum: mains 0 tries 50 and 60
// Hz) and in `conditioned` (the same recording after conditioning, or
// `raw` again: noise and likeness), each lead against its neighbours on
// the layout's places. A lead is unlike its neighbours when its complexes
// do not look like theirs (the median of its best correlations with them,
// over the rows where the heart is active), when its complexes are not
// theirs but signed (no shift makes them alike, nor are they merely
// upside down) while the leads around it share theirs among themselves
// (on a torso a lead from the other side of the heart), or when they do
// look alike but come at a time that the plane of its neighbours' times
// (a ring wider; each lead timed by its own downstroke, the steepest fall
// of its typical complex) misses by more than TIMING_OFFSET ms for most of
// those neighbours (where the falls jump along a line among them, as where
// an RS complex turns into a QS wave: for three quarters of them alike; at
// the layout's border only when its complex also misses its neighbours'
// interpolation), or, inside the layout, when its typical complex is far
// less like its neighbours' interpolated at its place (moved by the plane
// of the times) than theirs are; and a swap's partner, once one lead of it
// is found: the lead elsewhere whose complex fits the found lead's place,
// while the found lead's complex fits its place better than its own.
BadLeads detect_bad(const RecordingState& raw, const RecordingState& conditioned, const Places& places, int mains);

}  // namespace atmap::conditioning
