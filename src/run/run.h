// The run: read, identify, write, match, write, describe, report.
#pragma once

#include <ostream>

#include "common/run_storage.h"

namespace rainobj {

// Runs every step in order on `run`. Throws RunError when a step ends the run; the files the
// earlier steps wrote stay.
void run_verification(RunStorage& run, std::ostream& report);

// The whole program: runs with `settings`, reports on `out`, messages on `err`. Returns the
// exit status: 0 for a completed run, 1 for a run stopped by an error.
int run_program(const RunSettings& settings, std::ostream& out, std::ostream& err);

}  // namespace rainobj
