// The basemap of the maps: GSHHG's low-resolution lines, read once per process (a season
// draws many maps) and cut to each map's window by bin.
#include "grids/basemap.h"

#include <cmath>
#include <filesystem>
#include <mutex>

#include "grids/grid_module_loader.h"
#include "grids/grid_readers.h"

namespace rainobj {

namespace {

struct LoadedLines {
  GshhgLines lines;
  bool present = false;
  std::string source;
};

const LoadedLines& loaded_lines() {
  static LoadedLines loaded;
  static std::once_flag once;
  std::call_once(once, [] {
#ifdef RAINOBJ_HAVE_NETCDF
    const std::filesystem::path folder(kGshhgFolder);
    const std::filesystem::path coast = folder / "binned_GSHHS_l.nc";
    const std::filesystem::path border = folder / "binned_border_l.nc";
    std::error_code error;
    if (!std::filesystem::exists(coast, error) || !std::filesystem::exists(border, error)) return;
    try {
      loaded.lines = read_gshhg_through_module(coast.string(), border.string());
      loaded.present = true;
      loaded.source = "GSHHG, low resolution";
    } catch (const std::exception&) {
      // A map without a basemap says so; the run's outputs do not depend on it.
      loaded.lines = {};
    }
#endif
  });
  return loaded;
}

// Adds the pieces whose bin, shifted by a whole turn where that brings it nearer, meets the window.
void add_within(const std::vector<GshhgLine>& pieces, double lon_min, double lon_max,
                double lat_min, double lat_max, std::vector<BasemapLine>& out) {
  for (const GshhgLine& piece : pieces) {
    if (piece.south > lat_max || piece.south + piece.size < lat_min) continue;
    for (const double turn : {-360.0, 0.0, 360.0}) {
      const double west = piece.west + turn;
      if (west > lon_max || west + piece.size < lon_min) continue;
      BasemapLine line;
      line.reserve(piece.points.size());
      for (const auto& [lon, lat] : piece.points) {
        line.push_back({static_cast<float>(lon + turn), lat});
      }
      out.push_back(std::move(line));
    }
  }
}

}  // namespace

Basemap basemap_within(double lon_min, double lon_max, double lat_min, double lat_max) {
  const LoadedLines& loaded = loaded_lines();
  Basemap map;
  map.present = loaded.present;
  map.source = loaded.source;
  if (!loaded.present || !(lon_min <= lon_max) || !(lat_min <= lat_max)) return map;
  add_within(loaded.lines.coastlines, lon_min, lon_max, lat_min, lat_max, map.coastlines);
  add_within(loaded.lines.borders, lon_min, lon_max, lat_min, lat_max, map.borders);
  return map;
}

}  // namespace rainobj
