// The method's staging at the edge of the run: the station files are read through the staging
// table (its row counter, last record and header item carry from one file to the next, as the
// method has them), and the object files and attributes are made from the typed core's object
// sets through the method's one-based tables. Nothing else of the run sees these tables.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "attributes/station_list.h"
#include "common/run_storage.h"
#include "identification/identify_objects.h"
#include "text_io/station_reader.h"

namespace rainobj {

enum class CaseSide { kObs, kFcst };

// Each side's records as read, shared by the runs of one case at several thresholds: the
// first run to need a side reads it, the others keep their stations from the same records.
struct CaseReads {
  std::optional<SideRecords> obs;
  std::optional<SideRecords> fcst;
};

class MethodStaging {
 public:
  // `reads` outlives the staging; null: this staging reads for itself.
  MethodStaging(const CaseInput& input, RunObserver* observer, CaseReads* reads = nullptr);

  // The thresholds of this run as given (by default the amount of the settings, on both
  // sides); each side's amount is set into settings() when the side is read.
  void set_thresholds(ThresholdSpec obs, std::optional<ThresholdSpec> fcst);
  // READOB / READEC: the kept stations of one side in file order, each with its record number.
  std::vector<CoreStation> read_stations(CaseSide side);
  // The same, its warnings put into `held` instead of the run's (and not shown to the observer),
  // also when the read throws: for a side read ahead of its turn, whose warnings are added with
  // add_held when its turn comes.
  std::vector<CoreStation> read_stations_holding_warnings(CaseSide side,
                                                          std::vector<Warning>& held);
  void add_held(std::vector<Warning>& held);
  // WRITE_COM_OB ... WRITE_MAT_EC: the file's bytes from `set`, handed to the observer.
  void write_objects(ObjectFile file, const ObjectSet& set);
  // OBJE_STA_VER: the attributes of objects 1..npair of `set`, entry k - 1 for object k.
  std::vector<PairAttributes> attributes(const ObjectSet& set, int npair, int grid_code,
                                         LazyStationList& station_list);

  const CaseInput& input() const { return *run_->input; }
  // The input's settings with the amounts of the thresholds as this run took them.
  const Settings& settings() const { return run_->settings; }
  Warnings& warnings() { return run_->warnings; }
  // Every record of one side as read, kept or not, for the scores.
  const std::vector<StationValue>& values(CaseSide side) const {
    return side == CaseSide::kObs ? run_->values_ob : run_->values_ec;
  }

 private:
  std::unique_ptr<RunStorage> run_;  // several station tables: too large for the stack
  CaseReads own_reads_;
  CaseReads* reads_;
  ThresholdSpec obs_threshold_;
  std::optional<ThresholdSpec> fcst_threshold_;
  std::int64_t obs_kept_ = 0;
};

// The rows of an object file of `set`: its stations in set order with their object numbers.
std::vector<ObjectStation> object_rows(const ObjectSet& set);

}  // namespace rainobj
