// A season of generated cases for the season tests.
#pragma once

#include <string>
#include <vector>

#include "rainobj/rainobj.h"
#include "sample_generator/sample_generator.h"

namespace rainobj {

// Generated cases on a small network: two models, two leads, one case whose observed file does
// not exist.
inline std::vector<SeasonCase> generated_cases(int n) {
  std::vector<SeasonCase> cases;
  for (int i = 0; i < n; ++i) {
    sample::CaseOptions o;
    o.seed = static_cast<std::uint32_t>(100 + i);
    o.network_seed = 7;
    o.network_stations = 700;
    o.kept_target = 30 + 9 * i;
    const sample::Case c = sample::generate_case(o);
    const auto records = [](const std::vector<sample::StationRecord>& from) {
      std::vector<StationRecord> out;
      for (const sample::StationRecord& r : from) {
        out.push_back({static_cast<float>(r.id), r.lon, r.lat, r.altitude, r.value});
      }
      return out;
    };
    std::vector<ListStation> list;
    for (const sample::ListStation& s : c.network) {
      list.push_back({static_cast<float>(s.id), degrees_minutes(static_cast<float>(s.lon_dddmm)),
                      degrees_minutes(static_cast<float>(s.lat_ddmm))});
    }
    SeasonCase one;
    one.name = "case " + std::to_string(i) + ", \"q\"";  // needs CSV quoting
    one.model = i % 2 == 0 ? "global" : "regional";
    one.lead = i % 4 < 2 ? "36" : "12";
    one.input.observed = StationSource::records(records(c.observed), "obs" + std::to_string(i));
    one.input.forecast = StationSource::records(records(c.forecast), "fcst" + std::to_string(i));
    one.input.station_list = StationListSource::stations(list);
    cases.push_back(std::move(one));
  }
  cases[3].input.observed = StationSource::file("no/such/obs.000");
  return cases;
}

}  // namespace rainobj
