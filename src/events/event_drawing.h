// The drawings of events.html that the season's page shows too.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "rainobj/events.h"

namespace rainobj {

// How one pair error is binned: bars `bin` wide (a value counts in the bar nearest to it),
// at least the bars least_bins[0]..least_bins[1] shown, at most 48 either side of 0.
struct ErrorScale {
  double bin = 1.0;
  std::array<long, 2> least_bins = {-3, 3};
  std::string unit = "h";
  std::string about = "h, forecast minus observed";
  std::string axis = "error, hours (pairs per hour)";
};

// An SVG histogram of one error of the pairs; `width` in pixels (events.html: 720).
std::string error_histogram(const std::vector<EventPair>& pairs, double EventPair::*field,
                            const std::string& title, const ErrorScale& scale = {},
                            double width = 720.0);

}  // namespace rainobj
