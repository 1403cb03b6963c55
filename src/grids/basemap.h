// Coastlines and national borders for the maps, from GSHHG's binned netCDF files (Debian's
// gmt-gshhg-low) read through the NetCDF reader module; a machine without either has no basemap.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace rainobj {

// A polyline in plane degrees (longitude east in [0, 360), latitude north).
using BasemapLine = std::vector<std::array<float, 2>>;

struct Basemap {
  std::vector<BasemapLine> coastlines, borders;
  bool present = false;  // false: the files or the reader are missing
  std::string source;    // when present: what was read, for the map's note
};

// The lines of every bin that meets the window (degrees, longitude in any 360 range: lines are
// shifted by whole turns to lie near it). The files are read once per process and kept.
Basemap basemap_within(double lon_min, double lon_max, double lat_min, double lat_max);

// The GSHHG folder looked in.
inline constexpr const char* kGshhgFolder = "/usr/share/gmt-gshhg";

}  // namespace rainobj
