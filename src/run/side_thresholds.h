// The amount a side's threshold stands for when it is given as a percentile of the side's own
// values or by frequency matching.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "rainobj/settings.h"

namespace rainobj {

// The `percentile`-th percentile (0..100) of `values` by linear interpolation between order
// statistics, as numpy's default method computes it in double, rounded to float. None for no
// value.
std::optional<float> percentile_of(std::vector<float> values, double percentile);

// The smallest of `values` above which lie at most `observed_above` of them (strictly above, as
// a station is kept). None for no value.
std::optional<float> frequency_match(std::vector<float> values, std::int64_t observed_above);

// The values a threshold is taken from: the finite ones other than the missing value.
std::vector<float> threshold_values(const std::vector<float>& precip,
                                    std::optional<float> missing_value);

}  // namespace rainobj
