// Margins that keep the fast paths exact. A fast path decides in double precision that a station
// or a pair cannot matter (too far for a hit, outside the cells searched); each margin widens such
// a bound so that the single-precision arithmetic the bound stands for can never put a true hit
// beyond it. Identification and matching share them where they mean the same thing.
#pragma once

namespace rainobj {

// Rounding a float displacement (its components and their squares' sum) shortens it by a
// relative 2^-24 at most, far below this relative margin.
inline constexpr double kFloatDistanceMargin = 1.0e-6;
// Added to a widened reach so that a reach of zero (a point-like ellipse) still admits a
// displacement of zero.
inline constexpr double kTinyReach = 1.0e-30;

// A reach or extent widened for the rounding of the float displacement it bounds.
inline double widened_for_float_distance(double reach) {
  return reach * (1.0 + kFloatDistanceMargin) + kTinyReach;
}

// Relative margin on the gaps between boxes of stations (computed in double from float
// coordinates), and the part of a cell that absorbs the rounding of a box's cell assignment: no
// pair is lost to either.
inline constexpr double kBoxGapMargin = 1.0e-9;

// A reach widened against the rounding of box gaps in a grid of cells of side `cell`.
inline double widened_for_box_gap(double reach, double cell) {
  return reach * (1.0 + kBoxGapMargin) + cell * kBoxGapMargin;
}

}  // namespace rainobj
