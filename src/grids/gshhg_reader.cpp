// GSHHG's binned files: the globe cut into square bins, each holding line pieces whose points
// are unsigned 16-bit offsets from the bin's south-west corner. Read with NetCDF-C inside the
// NetCDF module.
#include <netcdf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "grids/grid_readers.h"

namespace rainobj {

namespace {

// Reads coastlines and national borders from two binned NetCDF files into lines of longitude and
// latitude in degrees. OpenFile owns one NetCDF handle and loads whole variables as vectors,
// turning library errors into RunError. The shared binned_lines goes from each bin to its segments
// and from each segment to its points. read_gshhg_lines gives it a point count and a filter for
// each file, since the two files store counts and levels differently.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : path_(path) {
    // When this throws, the destructor does not run, so a failed open is not closed.
    if (const int status = nc_open(path.c_str(), NC_NOWRITE, &id_); status != NC_NOERR) {
      throw RunError("cannot read " + path + ": " + nc_strerror(status),
                     RunError::Kind::kCannotRead);
    }
  }
  ~OpenFile() { nc_close(id_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  template <class T>
  std::vector<T> values(const char* name) const {
    int var = 0, ndims = 0;
    check(nc_inq_varid(id_, name, &var), name);
    check(nc_inq_varndims(id_, var, &ndims), name);
    // nc_inq_vardimid writes one id per dimension, and dim has room for one.
    if (ndims != 1) throw RunError(path_ + ": " + name + " is not a list");
    int dim = 0;
    std::size_t length = 0;
    check(nc_inq_vardimid(id_, var, &dim), name);
    check(nc_inq_dimlen(id_, dim, &length), name);
    std::vector<T> out(length);
    // Element width picks the call, so T must be a 16-bit or 32-bit integer.
    if constexpr (sizeof(T) == 2) {
      check(nc_get_var_short(id_, var, reinterpret_cast<short*>(out.data())), name);
    } else {
      check(nc_get_var_int(id_, var, reinterpret_cast<int*>(out.data())), name);
    }
    return out;
  }
  int scalar(const char* name) const { return values<std::int32_t>(name).at(0); }

 private:
  void check(int status, const char* name) const {
    if (status != NC_NOERR) throw RunError(path_ + ": " + name + ": " + nc_strerror(status));
  }
  std::string path_;
  int id_ = -1;
};

// The pieces of every bin, in bin order; `points_of` gives each piece's point count and
// `keep` whether the piece is drawn.
template <class PointsOf, class Keep>
std::vector<GshhgLine> binned_lines(const OpenFile& file, PointsOf points_of, Keep keep) {
  const int bin_minutes = file.scalar("Bin_size_in_minutes");
  const int bins_across = file.scalar("N_bins_in_360_longitude_range");
  const std::vector<std::int32_t> first_segment =
      file.values<std::int32_t>("Id_of_first_segment_in_a_bin");
  const std::vector<std::int16_t> segments = file.values<std::int16_t>("N_segments_in_a_bin");
  const std::vector<std::int32_t> first_point =
      file.values<std::int32_t>("Id_of_first_point_in_a_segment");
  const std::vector<std::int16_t> dx =
      file.values<std::int16_t>("Relative_longitude_from_SW_corner_of_bin");
  const std::vector<std::int16_t> dy =
      file.values<std::int16_t>("Relative_latitude_from_SW_corner_of_bin");
  // Bin numbers are divided by bins_across and index both per-bin lists, so a zero or unequal
  // lengths must stop here.
  if (bin_minutes <= 0 || bins_across <= 0 || segments.size() != first_segment.size()) {
    throw RunError("GSHHG file with an unknown layout");
  }
  const double size = bin_minutes / 60.0;
  std::vector<GshhgLine> lines;
  for (std::size_t bin = 0; bin < segments.size(); ++bin) {
    // Bins run west to east from longitude 0, rows south from the North Pole.
    const double west = static_cast<double>(bin % bins_across) * size;
    // The + 1 gives the bin's lower edge: with 20-degree bins, 18 across, bin 19 is column 1 of
    // row 1, so west is 20 and south is 90 - 2 * 20 = 50.
    const double south = 90.0 - static_cast<double>(bin / bins_across + 1) * size;
    for (int k = 0; k < segments[bin]; ++k) {
      const std::size_t segment = static_cast<std::size_t>(first_segment[bin]) + k;
      // keep runs before points_of, so a segment it rejects is never looked up for its count.
      if (segment >= first_point.size() || !keep(segment)) continue;
      const std::size_t start = static_cast<std::size_t>(first_point[segment]);
      const std::size_t count = points_of(segment);
      // Testing start first keeps the subtraction from wrapping below zero.
      if (start > dx.size() || count > dx.size() - start || dx.size() != dy.size()) {
        throw RunError("GSHHG file with a piece beyond its points");
      }
      GshhgLine line{west, south, size, {}};
      line.points.reserve(count);
      for (std::size_t p = start; p < start + count; ++p) {
        // The unsigned cast recovers offsets above 32767: a stored -1 is 65535, the bin's far
        // edge, so west 20 and size 20 give 40.
        line.points.push_back(
            {static_cast<float>(west + static_cast<std::uint16_t>(dx[p]) * size / 65535.0),
             static_cast<float>(south + static_cast<std::uint16_t>(dy[p]) * size / 65535.0)});
      }
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

}  // namespace

GshhgLines read_gshhg_lines(const std::string& coastline_file, const std::string& border_file) {
  GshhgLines result;
  {
    const OpenFile file(coastline_file);
    // Each piece packs its point count above nine bits of levels and bin-side codes.
    const std::vector<std::int32_t> packed =
        file.values<std::int32_t>("Embedded_npts_levels_exit_entry_for_a_segment");
    // A packed 51264 is 100 * 512 + 64: the shift by 9 gives 100 points, and bits 6 to 8 give
    // level 1, which is kept.
    result.coastlines = binned_lines(
        file, [&packed](std::size_t s) { return static_cast<std::size_t>(packed.at(s) >> 9); },
        [&packed](std::size_t s) { return s < packed.size() && ((packed[s] >> 6) & 7) == 1; });
  }
  {
    const OpenFile file(border_file);
    const std::vector<std::int16_t> points = file.values<std::int16_t>("N_points_for_a_segment");
    const std::vector<std::int16_t> level =
        file.values<std::int16_t>("Hierarchial_level_of_a_segment");
    // Level 1: national borders.
    result.borders = binned_lines(
        file,
        [&points](std::size_t s) {
          // Narrowing to 16 unsigned bits first keeps counts above 32767: a stored -25536 becomes
          // 40000, where widening directly would give a huge size.
          return static_cast<std::size_t>(static_cast<std::uint16_t>(points.at(s)));
        },
        [&level](std::size_t s) { return s < level.size() && level[s] == 1; });
  }
  return result;
}

}  // namespace rainobj
