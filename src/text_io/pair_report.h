// The console report: six lines per matched pair.
#pragma once

#include <ostream>

#include "common/run_storage.h"

namespace rainobj {

// Prints the block of every pair 1..npair (nothing for 0 pairs); ipair counts the pairs.
// Captions are GBK bytes unless settings.utf8_captions.
void write_pair_report(RunStorage& run, std::ostream& out);

}  // namespace rainobj
