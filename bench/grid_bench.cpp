// Grid reading and interpolation at global model size: a 0.1-degree field (3600 x 1801) taken
// at 60000 stations. Prints the time of a NetCDF read plus interpolation (goal: under 0.5 s),
// and the reading speed of the same field as diamond 4 text of about 60 MB (goal: 200 MB/s or
// more), with the free-format reader alone on the values for comparison; and a NetCDF file of 51
// members read once against once per member.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "rainobj/rainobj.h"
#include "text_io/free_format.h"

#ifdef RAINOBJ_HAVE_NETCDF
#include <netcdf.h>
#endif

namespace {

// 3600 columns of 0.1 degree end at 359.9 and do not repeat the first meridian; 1801 rows take in
// both poles, as -90 + 1800 x 0.1 = 90.
constexpr int kNlon = 3600;
constexpr int kNlat = 1801;
constexpr int kStations = 60000;
constexpr int kRepeats = 3;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Precipitation in thousandths of a millimetre, some dry points, up to 9999.999.
std::vector<float> field_values() {
  // A fixed seed gives the same field on each run. The sequence of mt19937 is set by the C++
  // standard, and taking remainders avoids the distributions, whose results differ between
  // libraries.
  std::mt19937 rng(1);
  std::vector<float> v(static_cast<std::size_t>(kNlon) * kNlat);
  for (float& x : v) {
    const unsigned r = rng() % 100;
    // About one point in ten is dry. Otherwise a draw of 1234567 becomes 1234.567.
    x = r < 10 ? 0.0f : static_cast<float>(rng() % 10000000) / 1000.0f;
  }
  return v;
}

// The header must describe the same grid as kNlon and kNlat, since its numbers are written out in
// the text: first and last longitude 0 and 359.9, latitude -90 and 90, 3600 x 1801 points.
std::string diamond4_text(const std::vector<float>& v) {
  std::string out =
      "diamond 4 benchmark\n26 12 22 08 024 0\n0.1 0.1 0 359.9 -90 90 3600 1801 10 0 100 0 0\n";
  // The longest value, 9999.999, takes 8 characters and its separator one more, so 9 bytes a value
  // is enough to avoid growing the string again and again.
  out.reserve(v.size() * 9);
  char buf[32];
  for (std::size_t k = 0; k < v.size(); ++k) {
    const int n = std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v[k]));
    out.append(buf, static_cast<std::size_t>(n));
    // Ten values to a line: indices 9, 19, 29 and so on end one. The 6483600 values are a multiple
    // of ten, so the text ends with a line break.
    out += (k % 10 == 9) ? '\n' : '\t';
  }
  return out;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  // The process id gives each run a folder of its own.
  const fs::path folder =
      fs::temp_directory_path() / ("rainobj-grid-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::vector<float> values = field_values();

  std::mt19937 rng(2);
  // The grid's longitudes run from 0 to 359.9, so a station at -10 matches column 350.0 only after
  // a full turn is added, and one between 359.9 and 360 lies between the last column and the
  // first. Latitudes stop short of the poles.
  std::uniform_real_distribution<float> lon(-180.0f, 180.0f);
  std::uniform_real_distribution<float> lat(-89.9f, 89.9f);
  std::vector<double> slon(kStations), slat(kStations);
  for (int k = 0; k < kStations; ++k) {
    slon[static_cast<std::size_t>(k)] = lon(rng);  // float positions, as station files give them
    slat[static_cast<std::size_t>(k)] = lat(rng);
  }

  // diamond 4 text.
  const std::string text = diamond4_text(values);
  const fs::path text_file = folder / "global.024";
  // The unnamed stream closes at the end of this statement, so the file is complete before it is
  // read.
  std::ofstream(text_file, std::ios::binary) << text;
  // Millions of bytes, not MiB, to match the goal in MB/s.
  const double megabytes = static_cast<double>(text.size()) / 1.0e6;
  double best_text = 1e30;
  rainobj::Grid from_text;
  for (int r = 0; r < kRepeats; ++r) {
    const auto start = std::chrono::steady_clock::now();
    from_text = rainobj::read_grid(text_file);
    // The best of the repeats, as later reads usually find the file in the system's cache.
    best_text = std::min(best_text, seconds_since(start));
  }
  std::printf("diamond 4 read (%d x %d, %.1f MB): %.3f s, %.0f MB/s (goal 200 MB/s)\n", kNlon,
              kNlat, megabytes, best_text, megabytes / best_text);
  {
    rainobj::FreeFormatReader in(text, "bench");
    std::string item(10, ' ');
    // The leading text has to be taken before the numbers. The header then holds 19 of them, 6
    // from the second line and 13 from the third.
    in.read_text_item(item);
    std::vector<float> header(19), all(values.size());
    in.read_record(header);
    // The clock starts after the header, while the speed counts the whole text; a header of under
    // 100 bytes makes no difference in some tens of megabytes.
    const auto start = std::chrono::steady_clock::now();
    in.read_record(all);
    const double s = seconds_since(start);
    std::printf("  the same values through the free-format reader alone: %.3f s, %.0f MB/s\n", s,
                megabytes / s);
  }
  {
    // Timed once, on the grid that the last text read left behind.
    const auto start = std::chrono::steady_clock::now();
    const std::vector<float> at = rainobj::interpolate_grid(from_text, slon, slat);
    std::printf("bilinear interpolation to %d stations: %.4f s\n", kStations, seconds_since(start));
    (void)at;
  }

#ifdef RAINOBJ_HAVE_NETCDF
  const fs::path nc_file = folder / "global.nc";
  {
    int id = 0, dims[2], lat_var = 0, lon_var = 0, var = 0;
    nc_create(nc_file.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, &id);
    // Latitude comes first and so varies slowest: the file holds row after row of 3600 longitudes,
    // the order the diamond 4 text uses for the same values.
    nc_def_dim(id, "lat", kNlat, &dims[0]);
    nc_def_dim(id, "lon", kNlon, &dims[1]);
    nc_def_var(id, "lat", NC_DOUBLE, 1, &dims[0], &lat_var);
    nc_def_var(id, "lon", NC_DOUBLE, 1, &dims[1], &lon_var);
    // The length leaves out the terminating zero: 13 characters for degrees_north, 12 for
    // degrees_east.
    nc_put_att_text(id, lat_var, "units", 13, "degrees_north");
    nc_put_att_text(id, lon_var, "units", 12, "degrees_east");
    nc_def_var(id, "tp", NC_FLOAT, 2, dims, &var);
    nc_put_att_text(id, var, "units", 2, "mm");
    // Ends define mode; a file in this format takes data only after that.
    nc_enddef(id);
    std::vector<double> la(kNlat), lo(kNlon);
    for (int j = 0; j < kNlat; ++j) la[static_cast<std::size_t>(j)] = -90.0 + j * 0.1;
    for (int i = 0; i < kNlon; ++i) lo[static_cast<std::size_t>(i)] = i * 0.1;
    nc_put_var_double(id, lat_var, la.data());
    nc_put_var_double(id, lon_var, lo.data());
    nc_put_var_float(id, var, values.data());
    nc_close(id);
  }
  double best_nc = 1e30;
  for (int r = 0; r < kRepeats; ++r) {
    // Unlike the text figure, this time includes the interpolation to the stations.
    const auto start = std::chrono::steady_clock::now();
    rainobj::GridOptions options;
    options.variable = "tp";
    const rainobj::Grid grid = rainobj::read_grid(nc_file, options);
    const std::vector<float> at = rainobj::interpolate_grid(grid, slon, slat);
    best_nc = std::min(best_nc, seconds_since(start));
    (void)at;
  }
  std::printf("NetCDF read + bilinear interpolation to %d stations: %.3f s (goal under 0.5 s)\n",
              kStations, best_nc);

  // An ensemble of 51 members over China at 0.1 degree in one file: read once for all members,
  // against one read of the file per member.
  constexpr int kMembers = 51, kEnsLon = 701, kEnsLat = 401;
  const fs::path ens_file = folder / "ensemble.nc";
  {
    int id = 0, dims[3], lat_var = 0, lon_var = 0, member_var = 0, var = 0;
    nc_create(ens_file.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, &id);
    nc_def_dim(id, "member", kMembers, &dims[0]);
    nc_def_dim(id, "lat", kEnsLat, &dims[1]);
    nc_def_dim(id, "lon", kEnsLon, &dims[2]);
    nc_def_var(id, "member", NC_INT, 1, &dims[0], &member_var);
    nc_def_var(id, "lat", NC_DOUBLE, 1, &dims[1], &lat_var);
    nc_def_var(id, "lon", NC_DOUBLE, 1, &dims[2], &lon_var);
    nc_put_att_text(id, lat_var, "units", 13, "degrees_north");
    nc_put_att_text(id, lon_var, "units", 12, "degrees_east");
    nc_def_var(id, "tp", NC_FLOAT, 3, dims, &var);
    nc_put_att_text(id, var, "units", 2, "mm");
    nc_enddef(id);
    std::vector<int> numbers(kMembers);
    // Numbered 0 to 50, the numbers the loop of single reads asks for below.
    for (int m = 0; m < kMembers; ++m) numbers[static_cast<std::size_t>(m)] = m;
    std::vector<double> la(kEnsLat), lo(kEnsLon);
    // The last row is 15 + 400 x 0.1 = 55 degrees north, the last column 70 + 700 x 0.1 = 140
    // degrees east.
    for (int j = 0; j < kEnsLat; ++j) la[static_cast<std::size_t>(j)] = 15.0 + j * 0.1;
    for (int i = 0; i < kEnsLon; ++i) lo[static_cast<std::size_t>(i)] = 70.0 + i * 0.1;
    nc_put_var_int(id, member_var, numbers.data());
    nc_put_var_double(id, lat_var, la.data());
    nc_put_var_double(id, lon_var, lo.data());
    std::vector<float> ens(static_cast<std::size_t>(kMembers) * kEnsLat * kEnsLon);
    // 51 x 401 x 701 = 14336151 values are needed and the global field has 6483600, so it is gone
    // through a little more than twice. Only the amount of data matters here, not the pattern.
    for (std::size_t k = 0; k < ens.size(); ++k) ens[k] = values[k % values.size()];
    nc_put_var_float(id, var, ens.data());
    nc_close(id);
  }
  rainobj::GridOptions options;
  options.variable = "tp";
  auto start = std::chrono::steady_clock::now();
  // Must come before the loop below, which sets options.member and leaves it at 50; here no member
  // is chosen.
  const rainobj::GridMembers members = rainobj::read_grid_members(ens_file, options);
  const double once = seconds_since(start);
  start = std::chrono::steady_clock::now();
  for (int m = 0; m < kMembers; ++m) {
    options.member = m;
    (void)rainobj::read_grid(ens_file, options);
  }
  const double each = seconds_since(start);
  // 51 x 701 x 401 floats of 4 bytes print as 57 MB. Both times are single measurements.
  std::printf(
      "NetCDF ensemble of %zu members (%d x %d, %.0f MB): read once %.3f s, once per "
      "member %.3f s\n",
      members.grids.size(), kEnsLon, kEnsLat,
      static_cast<double>(kMembers) * kEnsLon * kEnsLat * 4 / 1e6, once, each);
#else
  std::printf("NetCDF: left out of this build (apt-get install libnetcdf-dev)\n");
#endif
  // Reached with or without NetCDF, and takes the text file away as well as the NetCDF ones.
  fs::remove_all(folder);
  return 0;
}
