// The inputs of a case: station files or records, a station list file or stations.
#include <stdexcept>

#include "rainobj/grid.h"
#include "rainobj/inputs.h"

namespace rainobj {

namespace {

// path() hands out a reference, so the answer for a source without a file has to be an object that
// outlives the call.
const std::filesystem::path kNoPath;

}  // namespace

// Only the path is stored; nothing is opened here, so a missing file does not show at this point.
StationSource StationSource::file(std::filesystem::path path) {
  StationSource source;
  source.side_ = File{std::move(path)};
  return source;
}

StationSource StationSource::records(std::vector<StationRecord> records, std::string name) {
  StationSource source;
  // The records sit behind a shared pointer to const: copies of the source share one vector, and
  // none can change it for the others.
  source.side_ = Records{std::make_shared<const std::vector<StationRecord>>(std::move(records)),
                         std::move(name)};
  return source;
}

StationSource StationSource::grid(std::filesystem::path path, GridOptions options) {
  StationSource source;
  source.side_ = GridFile{std::move(path)};
  source.grid_options_ = std::make_shared<const GridOptions>(std::move(options));
  return source;
}

StationSource StationSource::grid(Grid grid, GridOptions options) {
  StationSource source;
  source.side_ = GivenGrid{std::make_shared<const Grid>(std::move(grid))};
  source.grid_options_ = std::make_shared<const GridOptions>(std::move(options));
  return source;
}

// Works on a copy, so this source keeps its own options; records or a grid given in memory are
// shared with the copy, not duplicated.
StationSource StationSource::with_grid_options(GridOptions options) const {
  StationSource source = *this;
  source.grid_options_ = std::make_shared<const GridOptions>(std::move(options));
  return source;
}

// Null also for a grid named by path. The pointer stays valid only while some copy of the source
// still holds the grid.
const Grid* StationSource::given_grid() const {
  const GivenGrid* given = std::get_if<GivenGrid>(&side_);
  return given != nullptr ? given->grid.get() : nullptr;
}

const GridOptions& StationSource::grid_options() const {
  // Static because a reference is returned; it serves sources made without options, such as those
  // from file() and records().
  static const GridOptions kDefaults;
  return grid_options_ ? *grid_options_ : kDefaults;
}

const std::filesystem::path& StationSource::path() const {
  if (const File* file = std::get_if<File>(&side_)) return file->path;
  if (const GridFile* grid_file = std::get_if<GridFile>(&side_)) return grid_file->path;
  return kNoPath;
}

const std::vector<StationRecord>& StationSource::given_records() const {
  if (const Records* given = std::get_if<Records>(&side_)) return *given->records;
  // Reached for files and for both kinds of grid, so callers must know the kind first.
  throw std::logic_error("the station source " + name() + " holds no records");
}

std::string StationSource::name() const {
  if (const Records* given = std::get_if<Records>(&side_)) return given->name;
  // A grid given in memory goes by its own name; sources read from disk fall through to their
  // path.
  if (const GivenGrid* given = std::get_if<GivenGrid>(&side_)) return given->grid->name;
  return path().string();
}

StationListSource StationListSource::file(std::filesystem::path path) {
  StationListSource source;
  source.list_ = File{std::move(path)};
  return source;
}

StationListSource StationListSource::stations(std::vector<ListStation> stations, std::string name) {
  StationListSource source;
  // Shared and const, as for station records.
  source.list_ = Stations{std::make_shared<const std::vector<ListStation>>(std::move(stations)),
                          std::move(name)};
  return source;
}

const std::filesystem::path& StationListSource::path() const {
  const File* file = std::get_if<File>(&list_);
  return file != nullptr ? file->path : kNoPath;
}

// LazyStationList asks is_file() first and comes here only for a list that is not a file; a file
// list throws.
const std::vector<ListStation>& StationListSource::given_stations() const {
  if (const Stations* given = std::get_if<Stations>(&list_)) return *given->stations;
  throw std::logic_error("the station list " + name() + " holds no given stations");
}

std::string StationListSource::name() const {
  const Stations* given = std::get_if<Stations>(&list_);
  return given != nullptr ? given->name : path().string();
}

}  // namespace rainobj
