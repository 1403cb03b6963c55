// The ten attributes of one object of a matched pair (the public type) and the table of them.
#pragma once

#include "common/one_based.h"
#include "rainobj/results.h"

namespace rainobj {

// Entry k holds the attributes of pair k.
using PairAttributeTable = OneBasedVector<PairAttributes>;

}  // namespace rainobj
