// rainobj: object-based verification of a heavy-precipitation forecast at rain gauges, as a
// library. One case in (the station records of each side, the network's station list, the
// settings), every table and value of the result out.
//
//   rainobj::CaseInput input;
//   input.observed = rainobj::StationSource::file("12072208.000");
//   input.forecast = rainobj::StationSource::file("12072020.036");
//   input.station_list = rainobj::StationListSource::file("sta2513.dat");
//   const rainobj::CaseResult result = rainobj::verify_case(input);
//   for (const rainobj::PairRecord& p : result.pairs) use(p.displacement...);
//   std::cout << result.report(/*utf8=*/true);
//
// Every number is the one the programs print: the run is the same code. Calls are reentrant:
// nothing is kept between them and no global state is changed, so cases may run in several
// threads at once. This header needs only the C++20 standard library.
//
// The declarations sit in one header per concern; this header includes them all:
//   errors.h    RunError, which ends a run, and Warning, which does not
//   settings.h  the settings of one case
//   inputs.h    station sources, the station list, CaseInput
//   grid.h      a field on a longitude/latitude grid and the options that choose it
//   results.h   CaseResult: object tables, pairs, attributes, diagnostics, scores; RunObserver
//   grids.h     read_grid, interpolate_grid, station_file_text
//   run.h       verify_case, settings checked and set by name, station files read as the run
//               reads them
//   outputs.h   files put in place, the pair table and case record (CSV, JSON), the SVG map
//   ensemble.h  ensembles: every member a case, object and station probabilities, their scores
//   season.h    seasons of cases: the table, runs in threads and shards, the season's files
//   events.h    rain events: a sequence of valid times, objects followed in time, events matched
#pragma once

#include "rainobj/ensemble.h"
#include "rainobj/errors.h"
#include "rainobj/events.h"
#include "rainobj/grid.h"
#include "rainobj/grids.h"
#include "rainobj/inputs.h"
#include "rainobj/outputs.h"
#include "rainobj/results.h"
#include "rainobj/run.h"
#include "rainobj/season.h"
#include "rainobj/settings.h"
