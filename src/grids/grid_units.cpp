// Units of precipitation fields as NetCDF attributes and GRIB keys spell them.
#include "grids/grid_units.h"

#include <cctype>
#include <string>

namespace rainobj {

namespace {

// Lower case without blanks, stars, carets and dots: "kg m**-2" and "kg.m^-2" become "kgm-2".
std::string squeezed(std::string_view units) {
  std::string out;
  for (char c : units) {
    if (c == ' ' || c == '*' || c == '^' || c == '.' || c == '\t') continue;
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

// One kg m-2 of water is a layer 1 mm deep, hence the shared factor 1. The whole squeezed text
// must match, so a rate such as "kg m**-2 s**-1" gives 0 and is not taken for an amount.
double millimetres_per_unit(std::string_view units) {
  const std::string u = squeezed(units);
  if (u == "mm" || u == "millimeter" || u == "millimeters" || u == "millimetre" ||
      u == "millimetres" || u == "kgm-2" || u == "kg/m2" || u == "kg/m-2" || u == "kgm-2s0" ||
      u == "mmofwater" || u == "mmofwaterequivalent") {
    return 1.0;
  }
  if (u == "m" || u == "meter" || u == "meters" || u == "metre" || u == "metres" ||
      u == "mofwaterequivalent" || u == "mofwater") {
    return 1000.0;
  }
  return 0.0;
}

// A scale in the options wins over everything, the format's own millimetres included, and gives no
// warning. `grid.units` keeps its text, so a second call on a grid in metres would multiply by
// 1000 again.
void apply_units(Grid& grid, const GridOptions& options, bool units_are_mm, Warnings& warnings) {
  double factor = 1.0;
  if (options.scale) {
    factor = *options.scale;
  } else if (!units_are_mm) {
    factor = millimetres_per_unit(grid.units);
    if (factor == 0.0) {
      // 0 only marks unknown units; multiplying by it would wipe out the field.
      factor = 1.0;
      Warning w;
      w.kind = Warning::Kind::kGridUnits;
      w.file = grid.name;
      w.item = grid.units;
      w.text = grid.name + ": " +
               (grid.units.empty() ? std::string("no units given")
                                   : "units \"" + grid.units + "\" are not mm, kg m-2 or m") +
               "; values taken as stored (a scale factor sets them)";
      warnings.add(std::move(w));
    }
  }
  if (factor == 1.0) return;
  // The product is formed in double and rounded once to float: 0.0125 m becomes 12.5 mm. NaN stays
  // NaN.
  for (float& v : grid.values) v = static_cast<float>(static_cast<double>(v) * factor);
}

}  // namespace rainobj
