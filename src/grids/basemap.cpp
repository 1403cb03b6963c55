// The basemap of the maps: GSHHG's lines at the resolution a map's window needs, each file read
// once per process (a season draws many maps) and cut to each map's window by bin.
#include "grids/basemap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "grids/grid_module_loader.h"
#include "grids/grid_readers.h"

namespace rainobj {

namespace {

// GSHHG's resolutions from coarse to fine past its crude one, with the size of the smallest
// detail each keeps.
struct Resolution {
  char letter;  // of the file names: binned_GSHHS_l.nc
  const char* name;
  double detail_km;
};
constexpr Resolution kResolutions[] = {
    {'l', "low", 5.0}, {'i', "intermediate", 1.0}, {'h', "high", 0.2}, {'f', "full", 0.04}};

// The maps' plots are at most 760 pixels across.
constexpr double kMapPixels = 760.0;
constexpr double kKmPerDegree = 111.2;
constexpr double kPi = 3.14159265358979323846;

std::string coastline_file(char letter) { return std::string("binned_GSHHS_") + letter + ".nc"; }
std::string border_file(char letter) { return std::string("binned_border_") + letter + ".nc"; }

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

struct LoadedLines {
  GshhgLines lines;
  bool present = false;
  std::string source;
  std::string absence;
};

// The lines of one resolution in one folder, read on first use; later calls, in any thread,
// share them.
std::shared_ptr<const LoadedLines> loaded_lines(const std::filesystem::path& folder,
                                                const Resolution& resolution) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<const LoadedLines>> loaded;
  const std::filesystem::path coast = folder / coastline_file(resolution.letter);
  const std::lock_guard<std::mutex> lock(mutex);
  std::shared_ptr<const LoadedLines>& entry = loaded[coast.string()];
  if (entry) return entry;
  auto lines = std::make_shared<LoadedLines>();
#ifdef RAINOBJ_HAVE_NETCDF
  try {
    lines->lines = read_gshhg_through_module(coast.string(),
                                             (folder / border_file(resolution.letter)).string());
    lines->present = true;
    lines->source = std::string("GSHHG, ") + resolution.name + " resolution";
  } catch (const std::exception& e) {
    // A map without a basemap says so; the run's outputs do not depend on it.
    lines->absence = e.what();
  }
#else
  lines->absence = "this build reads no netCDF, so no GSHHG file";
#endif
  entry = std::move(lines);
  return entry;
}

// The resolution a map of the window needs among those the folder holds; nullptr for none.
const Resolution* chosen_resolution(const std::filesystem::path& folder, double lon_span,
                                    double lat_span, double mid_lat) {
  const double across_km =
      std::max(lon_span * std::cos(std::clamp(mid_lat, -80.0, 80.0) * kPi / 180.0), lat_span) *
      kKmPerDegree;
  const Resolution* finest = nullptr;
  for (const Resolution& r : kResolutions) {
    if (!is_file(folder / coastline_file(r.letter)) || !is_file(folder / border_file(r.letter))) {
      continue;
    }
    if (r.detail_km <= across_km / kMapPixels) return &r;
    finest = &r;
  }
  return finest;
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

std::filesystem::path gshhg_folder(const BasemapSource& source) {
  if (!source.folder.empty()) return source.folder;
  const char* named = std::getenv("RAINOBJ_GSHHG_DIR");
  if (named != nullptr && *named != '\0') return named;
  return kGshhgFolder;
}

std::string basemap_source_problem(const BasemapSource& source) {
  if (source.none) return {};
  const std::filesystem::path folder = gshhg_folder(source);
  // Debian's folder missing is a machine without the package, not a setting gone wrong.
  if (source.folder.empty() && folder == kGshhgFolder) return {};
  for (const Resolution& r : kResolutions) {
    if (is_file(folder / coastline_file(r.letter)) && is_file(folder / border_file(r.letter))) {
      return {};
    }
  }
  const char low = kResolutions[0].letter;
  const std::string missing =
      is_file(folder / coastline_file(low)) ? border_file(low) : coastline_file(low);
  return "basemap folder " + folder.string() + " lacks the GSHHG file " + missing;
}

Basemap basemap_within(double lon_min, double lon_max, double lat_min, double lat_max,
                       const BasemapSource& source) {
  Basemap map;
  if (source.none) {
    map.absence = "none asked for";
    return map;
  }
  if (!(lon_min <= lon_max) || !(lat_min <= lat_max)) return map;
  const std::filesystem::path folder = gshhg_folder(source);
  const Resolution* resolution =
      chosen_resolution(folder, lon_max - lon_min, lat_max - lat_min, (lat_min + lat_max) / 2.0);
  if (resolution == nullptr) {
    const std::string problem = basemap_source_problem(source);
    map.absence = !problem.empty() ? problem
                                   : std::string("no GSHHG files in ") + kGshhgFolder +
                                         ": Debian's gmt-gshhg-low puts them there";
    return map;
  }
  const std::shared_ptr<const LoadedLines> loaded = loaded_lines(folder, *resolution);
  map.present = loaded->present;
  map.source = loaded->source;
  map.absence = loaded->absence;
  if (!loaded->present) return map;
  add_within(loaded->lines.coastlines, lon_min, lon_max, lat_min, lat_max, map.coastlines);
  add_within(loaded->lines.borders, lon_min, lon_max, lat_min, lat_max, map.borders);
  return map;
}

}  // namespace rainobj
