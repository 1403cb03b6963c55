// Coastlines and national borders for the maps, from GSHHG's binned netCDF files (Debian's
// gmt-gshhg-low and -high, or GMT's own download) read through the NetCDF reader module; a
// machine without either has no basemap.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "rainobj/grids.h"

namespace rainobj {

// A polyline in plane degrees (longitude east in [0, 360), latitude north).
using BasemapLine = std::vector<std::array<float, 2>>;

struct Basemap {
  std::vector<BasemapLine> coastlines, borders;
  bool present = false;  // false: none asked for, or the files or the reader are missing
  std::string source;    // when present: what was read, for the map's note
  std::string absence;   // when not present: why, for the map's note (empty: not installed)
};

// The lines of every bin that meets the window (degrees, longitude in any 360 range: lines are
// shifted by whole turns to lie near it), at the coarsest resolution in the folder whose detail
// is within a pixel of a map of the window about 760 pixels across (the finest there when none
// is fine enough). Each file is read once per process and kept.
Basemap basemap_within(double lon_min, double lon_max, double lat_min, double lat_max,
                       const BasemapSource& source = {});

// The folder `source` names: its own, else $RAINOBJ_GSHHG_DIR when set, else kGshhgFolder.
std::filesystem::path gshhg_folder(const BasemapSource& source);

// Debian's GSHHG folder.
inline constexpr const char* kGshhgFolder = "/usr/share/gmt-gshhg";

}  // namespace rainobj
