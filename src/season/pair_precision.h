// A pair as the season's tables show it, so a merged season sees what a single run sees.
#pragma once

#include "rainobj/results.h"

namespace rainobj {

// Non-finite attributes become NaN and diagnostics take the float precision of the tables.
void as_tables_show(PairRecord& p);

}  // namespace rainobj
