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

// The pairs' colours, shared by the SVG map and Python's plot(): Okabe and Ito's colour-blind-safe
// set without the colours of the station scale and of the arrows.
std::span<const std::string_view> pair_palette();

// How pair `pair` (from 1) is drawn: its colour, and its round through the palette (0 for the
// first pairs), drawn as that many dots along its outlines.
struct PairStyle {
  std::string_view colour;
  int cycle;
};
PairStyle pair_style(int pair);

// The fixed scale of station amounts, shared by the SVG map and Python's plot().
std::span<const PrecipitationClass> precipitation_scale();

// The colour of an amount on that scale (the lowest class for anything below it).
std::string_view precipitation_colour(float mm);

// The colours of object probability, fifths of 0..1 from light to dark, shared by the SVG map
// and Python's plot(); and the colour of one probability (the last class includes 1).
std::span<const std::string_view> probability_palette();
std::string_view probability_colour(double probability);

// The map of an ensemble: the observed stations of `first_member` (every member identifies the
// same observation) coloured by the probability of their object as identified (entry k - 1 for
// object k), stations of no object grey, each object's number and probability beside it.
std::string object_probability_map_svg(const CaseResult& first_member,
                                       std::span<const double> probabilities, int members,
                                       const BasemapSource& basemap = {});

}  // namespace rainobj
