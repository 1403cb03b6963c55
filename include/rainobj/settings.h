// rainobj: the settings of one case.
#pragma once

#include <optional>

namespace rainobj {

// ---- Settings ---------------------------------------------------------------------------------

// The settings of one case: those of rainobj-verify, at rainobj's fixed values by default.
struct Settings {
  float threshold = 50.0f;       // a station is kept when its precipitation is strictly greater
  float merge_rate_obs = 0.3f;   // identification of the observed objects, (0, 1]
  float merge_rate_fcst = 0.2f;  // identification of the forecast objects, (0, 1]
  float min_rate = 0.3f;         // least group coverage rate that makes a pair, (0, 1]
  float radius = 2.0f;           // degrees, proximity and coverage rates, >= 0
  int observed_grid_code = 0;    // areas: 0 from the station list; 1, 2, 3 fixed cell sizes
  int forecast_grid_code = 0;    // the same for the forecast side
  std::optional<float> missing_value;  // stations holding it are dropped before the threshold
};

}  // namespace rainobj
