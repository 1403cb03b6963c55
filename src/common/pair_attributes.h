// The ten attributes of one object of a matched pair, in report order.
#pragma once

#include <array>

#include "common/one_based.h"

namespace rainobj {

inline constexpr int kAttributeCount = 10;

struct PairAttributes {
  float mean_lon = 0.0f;     // degrees east
  float mean_lat = 0.0f;     // degrees north
  float ew_width = 0.0f;     // 2 x standard deviation of longitude, degrees
  float ns_width = 0.0f;     // 2 x standard deviation of latitude, degrees
  float major_axis = 0.0f;   // 2 x sqrt(first eigenvalue of the position covariance), degrees
  float minor_axis = 0.0f;   // 2 x sqrt(second eigenvalue), degrees
  float tilt = 0.0f;         // major axis from east towards north, atan scaled by 180 / 3.14
  float area = 0.0f;         // covered area, square degrees
  float mean_precip = 0.0f;  // unit of the input files
  float max_precip = 0.0f;

  std::array<float, kAttributeCount> values() const {
    return {mean_lon, mean_lat, ew_width, ns_width, major_axis,
            minor_axis, tilt, area, mean_precip, max_precip};
  }
};

// Entry k holds the attributes of pair k.
using PairAttributeTable = OneBasedVector<PairAttributes>;

}  // namespace rainobj
