// rainobj: the inputs of one case: the station records of each side (a file, records, a grid),
// the network's station list, the settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rainobj/settings.h"

namespace rainobj {

// ---- Inputs -----------------------------------------------------------------------------------

// One record of a station file.
struct StationRecord {
  float station_id = 0.0f;
  float lon = 0.0f;  // degrees east
  float lat = 0.0f;  // degrees north
  float altitude = 0.0f;
  float precip = 0.0f;
};

struct Grid;
struct GridOptions;

// The stations of one side: a station file read by the run (five header lines, then records of
// five numbers, free format), or records given by the caller. The threshold and the missing
// value are applied by the run to either.
class StationSource {
 public:
  static StationSource file(std::filesystem::path path);
  // `name` stands for the file in messages and in the outputs' input names.
  static StationSource records(std::vector<StationRecord> records,
                               std::string name = "(records)");
  // A grid (a file in any format read_grid reads, or one built in memory) that the run
  // interpolates to this side's stations: see "Grids" below.
  static StationSource grid(std::filesystem::path path, GridOptions options);
  static StationSource grid(Grid grid, GridOptions options);
  // The same source with other grid options (how a grid file is read and interpolated).
  StationSource with_grid_options(GridOptions options) const;

  bool is_file() const { return !records_ && !is_grid_; }
  bool is_grid() const { return is_grid_; }
  // The grid given in memory; null for a grid file or a station source.
  const Grid* given_grid() const { return grid_.get(); }
  // The grid options of the source (defaults unless set).
  const GridOptions& grid_options() const;
  const std::filesystem::path& path() const { return path_; }
  const std::vector<StationRecord>& given_records() const { return *records_; }
  // The file name as given, or the records' name.
  std::string name() const;

 private:
  std::filesystem::path path_;
  std::shared_ptr<const std::vector<StationRecord>> records_;  // shared: cheap to copy
  std::string records_name_;
  bool is_grid_ = false;
  std::shared_ptr<const Grid> grid_;
  std::shared_ptr<const GridOptions> grid_options_;
};

// One station of the network's list, its position in decimal degrees (the file gives degrees
// and minutes; degrees_minutes() converts as the run does).
struct ListStation {
  float station_id = 0.0f;
  float lon = 0.0f;
  float lat = 0.0f;
};

// x written as degrees times 100 plus minutes (DDMM, DDDMM) in decimal degrees, as the run
// converts the station list: NaN when x is not finite or too large.
float degrees_minutes(float x);

// The network's station list: a file (one header line, then id, latitude DDMM, longitude
// DDDMM, a fourth number), read at most once and only when an area needs it, or stations given
// by the caller.
class StationListSource {
 public:
  static StationListSource file(std::filesystem::path path);
  static StationListSource stations(std::vector<ListStation> stations,
                                    std::string name = "(stations)");

  bool is_file() const { return !stations_; }
  const std::filesystem::path& path() const { return path_; }
  const std::vector<ListStation>& given_stations() const { return *stations_; }
  std::string name() const;

 private:
  std::filesystem::path path_;
  std::shared_ptr<const std::vector<ListStation>> stations_;
  std::string stations_name_;
};

// The most bytes an input file may hold unless a case says otherwise (4 GiB): a larger file, or
// one that is not a regular file (a folder, a device such as /dev/zero, a FIFO), is refused with
// RunError (kCannotRead) before it is read.
inline constexpr std::uint64_t kDefaultMaxInputBytes = std::uint64_t{4} << 30;

// One case. The defaults are rainobj's fixed files in the working folder and its settings.
struct CaseInput {
  StationSource observed = StationSource::file("12072208.000");
  StationSource forecast = StationSource::file("12072020.036");
  StationListSource station_list = StationListSource::file("sta2513.dat");
  Settings settings;
  // Every input file of the case larger than this is refused (see kDefaultMaxInputBytes).
  std::uint64_t max_input_bytes = kDefaultMaxInputBytes;
};

}  // namespace rainobj
