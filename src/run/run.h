// The run: read, identify, write, match, write, describe.
#pragma once

#include "common/run_storage.h"

namespace rainobj {

// Runs every step in order on `run`, handing each object file to run.observer as soon as it is
// made. Throws RunError when a step ends the run.
void run_verification(RunStorage& run);

}  // namespace rainobj
