// An SVG map of one case: kept stations of both sides coloured by amount on a fixed scale, the
// principal-axis ellipse of every matched object, the centre displacement of each pair,
// graticule, colour bar, legend.
#pragma once

#include <span>
#include <string_view>

#include "rainobj/rainobj.h"

namespace rainobj {

// One class of the map's precipitation scale: amounts from `lower_mm` up to the next class's.
struct PrecipitationClass {
  float lower_mm;
  std::string_view colour;
};

// The fixed scale of station amounts, shared by the SVG map and Python's plot().
std::span<const PrecipitationClass> precipitation_scale();

// The colour of an amount on that scale (the lowest class for anything below it).
std::string_view precipitation_colour(float mm);

}  // namespace rainobj
