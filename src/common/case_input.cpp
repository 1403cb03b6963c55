// The inputs of a case: station files or records, a station list file or stations.
#include "rainobj/grid.h"
#include "rainobj/inputs.h"

namespace rainobj {

StationSource StationSource::file(std::filesystem::path path) {
  StationSource source;
  source.path_ = std::move(path);
  return source;
}

StationSource StationSource::records(std::vector<StationRecord> records, std::string name) {
  StationSource source;
  source.records_ = std::make_shared<const std::vector<StationRecord>>(std::move(records));
  source.records_name_ = std::move(name);
  return source;
}

StationSource StationSource::grid(std::filesystem::path path, GridOptions options) {
  StationSource source;
  source.path_ = std::move(path);
  source.is_grid_ = true;
  source.grid_options_ = std::make_shared<const GridOptions>(std::move(options));
  return source;
}

StationSource StationSource::grid(Grid grid, GridOptions options) {
  StationSource source;
  source.is_grid_ = true;
  source.grid_ = std::make_shared<const Grid>(std::move(grid));
  source.grid_options_ = std::make_shared<const GridOptions>(std::move(options));
  return source;
}

StationSource StationSource::with_grid_options(GridOptions options) const {
  StationSource source = *this;
  source.grid_options_ = std::make_shared<const GridOptions>(std::move(options));
  return source;
}

const GridOptions& StationSource::grid_options() const {
  static const GridOptions kDefaults;
  return grid_options_ ? *grid_options_ : kDefaults;
}

std::string StationSource::name() const {
  if (records_) return records_name_;
  if (grid_) return grid_->name;
  return path_.string();
}

StationListSource StationListSource::file(std::filesystem::path path) {
  StationListSource source;
  source.path_ = std::move(path);
  return source;
}

StationListSource StationListSource::stations(std::vector<ListStation> stations,
                                              std::string name) {
  StationListSource source;
  source.stations_ = std::make_shared<const std::vector<ListStation>>(std::move(stations));
  source.stations_name_ = std::move(name);
  return source;
}

std::string StationListSource::name() const {
  return stations_ ? stations_name_ : path_.string();
}

}  // namespace rainobj
