// Reading an observed or forecast station file into the staging table.
#pragma once

#include "common/run_storage.h"

namespace rainobj {

// Five header lines, then records of five numbers: id, lon, lat, altitude, precipitation.
// Rows 1..nsta of sta receive the records whose precipitation exceeds the threshold, in file
// order; the rest of sta is 0.0; irow = nsta. Throws RunError when the file cannot be opened or
// ends inside its header.
void READOB(RunStorage& run);
void READEC(RunStorage& run);

}  // namespace rainobj
