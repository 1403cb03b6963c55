// The inputs of a case: station files or records, a station list file or stations.
#include "rainobj/rainobj.h"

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

std::string StationSource::name() const { return records_ ? records_name_ : path_.string(); }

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
