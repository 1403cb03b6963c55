// rainobj: the inputs of one case: the station records of each side (a file, records, a grid),
// the network's station list, the settings.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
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
  static StationSource records(std::vector<StationRecord> records, std::string name = "(records)");
  // A grid (a file in any format read_grid reads, or one built in memory) that the run
  // interpolates to this side's stations: see "Grids" below.
  static StationSource grid(std::filesystem::path path, GridOptions options);
  static StationSource grid(Grid grid, GridOptions options);
  // The same source with other grid options (how a grid file is read and interpolated).
  StationSource with_grid_options(GridOptions options) const;

  // A station file, records given by the caller, or a grid (a file or in memory).
  bool is_file() const { return std::holds_alternative<File>(side_); }
  bool is_records() const { return std::holds_alternative<Records>(side_); }
  bool is_grid() const {
    return std::holds_alternative<GridFile>(side_) || std::holds_alternative<GivenGrid>(side_);
  }
  // The grid given in memory; null for a grid file or a station source.
  const Grid* given_grid() const;
  // The grid options of the source (defaults unless set).
  const GridOptions& grid_options() const;
  // The station file or grid file; an empty path for records or a grid in memory.
  const std::filesystem::path& path() const;
  // The records of a records source; throws std::logic_error naming the source for any other.
  const std::vector<StationRecord>& given_records() const;
  // The file name as given, or the records' name.
  std::string name() const;

 private:
  // What the side is, exactly one of these: no accessor can reach a part the source lacks.
  struct File {
    std::filesystem::path path;
  };
  struct Records {
    std::shared_ptr<const std::vector<StationRecord>> records;  // shared: cheap to copy
    std::string name;
  };
  struct GridFile {
    std::filesystem::path path;
  };
  struct GivenGrid {
    std::shared_ptr<const Grid> grid;
  };
  std::variant<File, Records, GridFile, GivenGrid> side_;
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

  bool is_file() const { return std::holds_alternative<File>(list_); }
  // The list file; an empty path for stations given by the caller.
  const std::filesystem::path& path() const;
  // The stations given by the caller; throws std::logic_error naming the list for a list file.
  const std::vector<ListStation>& given_stations() const;
  std::string name() const;

 private:
  // A list file or given stations, exactly one of them.
  struct File {
    std::filesystem::path path;
  };
  struct Stations {
    std::shared_ptr<const std::vector<ListStation>> stations;  // shared: cheap to copy
    std::string name;
  };
  std::variant<File, Stations> list_;
};

// The most bytes an input file may hold unless a case says otherwise (4 GiB): a larger file, or
// one that is not a regular file (a folder, a device such as /dev/zero, a FIFO), is refused with
// RunError (kCannotRead) before it is read.
inline constexpr std::uint64_t kDefaultMaxInputBytes = std::uint64_t{4} << 30;

// One case. The defaults are rainobj's fixed files in the working folder and its settings.
// Threads that cases running at once share (a season's): every running case holds one of its
// own, and a case takes another for a part of its run only while one is free, so that cases and
// their parts together never run more threads than the share was made for.
class ThreadShare {
 public:
  explicit ThreadShare(int free_threads) : free_(free_threads) {}
  // One free thread, taken; false when none is free.
  bool try_take() {
    int free = free_.load();
    while (free > 0) {
      if (free_.compare_exchange_weak(free, free - 1)) return true;
    }
    return false;
  }
  void give_back() { free_.fetch_add(1); }

 private:
  std::atomic<int> free_;
};

struct CaseInput {
  StationSource observed = StationSource::file("12072208.000");
  StationSource forecast = StationSource::file("12072020.036");
  StationListSource station_list = StationListSource::file("sta2513.dat");
  Settings settings;
  // The thresholds as given when not one amount (settings.threshold): two or more, each a run
  // of the case (verify_thresholds), or one percentile. Empty: settings.threshold alone.
  std::vector<ThresholdSpec> thresholds;
  // The forecast's own threshold; unset: each run's observed threshold as given (a percentile
  // then takes the forecast's own values).
  std::optional<ThresholdSpec> fcst_threshold;
  // Every input file of the case larger than this is refused (see kDefaultMaxInputBytes).
  std::uint64_t max_input_bytes = kDefaultMaxInputBytes;
  // Threads the case runs in at once: 0 the number of cores, 1 one thread. The results are the
  // same bytes for every number.
  int threads = 0;
  // Where the threads beyond the case's own come from; null: the case's own share of `threads`.
  std::shared_ptr<ThreadShare> thread_share;
};

}  // namespace rainobj
