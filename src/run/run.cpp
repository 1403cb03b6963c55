// The run driver: one fixed sequence of steps over the storage it owns.
#include "run/run.h"

#include <memory>

#include "common/run_error.h"
#include "text_io/object_writer.h"
#include "text_io/pair_report.h"
#include "text_io/station_reader.h"
#include "identification/object_identification.h"
#include "matching/pair_matching.h"
#include "attributes/attributes.h"
#include "attributes/station_list.h"

namespace rainobj {

namespace {

// Rows 1..nrows of `from` into the same rows of `to`: keeps one side's objects while sta is
// reused for the other input and for every file written.
void copy_rows(const StationTable& from, int nrows, StationTable& to) {
  to.ensure_rows(nrows);
  for (int r = 1; r <= nrows; ++r) to.copy_row(r, from, r);
}

}  // namespace

void run_verification(RunStorage& run, std::ostream& report) {
  const RunSettings& settings = run.settings;

  READOB(run);
  OBJE_STA_COM(settings.merge_rate_obs, settings.radius, run.nobj_ob, run.nsta, run.sta);
  run.nrow_ob = run.nsta;
  copy_rows(run.sta, run.nrow_ob, run.sta_ob);
  WRITE_COM_OB(run);

  READEC(run);
  OBJE_STA_COM(settings.merge_rate_fcst, settings.radius, run.nobj_ec, run.nsta, run.sta);
  run.nrow_ec = run.nsta;
  copy_rows(run.sta, run.nrow_ec, run.sta_ec);
  WRITE_COM_EC(run);

  OB_MAT2(settings.min_rate, settings.radius, run.npair, run.nobj_ob, run.nrow_ob, run.sta_ob,
          run.nobj_ec, run.nrow_ec, run.sta_ec);
  WRITE_MAT_OB(run);
  WRITE_MAT_EC(run);

  // Read at most once, and only if an area needs it.
  LazyStationList station_list(settings.station_list_file, *run.warnings);
  OBJE_STA_VER(run.attr_ob, run.nrow_ob, run.npair, run.sta_ob, settings.observed_grid_code,
               station_list);
  OBJE_STA_VER(run.attr_ec, run.nrow_ec, run.npair, run.sta_ec, settings.forecast_grid_code,
               station_list);

  write_pair_report(run, report);
}

int run_program(const RunSettings& settings, std::ostream& out, std::ostream& err) {
  // Several station tables: too large for the stack.
  auto run = std::make_unique<RunStorage>();
  run->settings = settings;
  run->warnings = &err;
  try {
    run_verification(*run, out);
  } catch (const RunError& error) {
    out.flush();
    err << "rainobj: " << error.what() << '\n';
    return 1;
  }
  out.flush();
  if (!out) {
    err << "rainobj: cannot write the report to standard output\n";
    return 1;
  }
  return 0;
}

}  // namespace rainobj
