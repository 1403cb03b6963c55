// The console report: six lines per matched pair.
#pragma once

#include <string>

#include "common/pair_attributes.h"

namespace rainobj {

// The block of every pair 1..npair (empty for 0 pairs), entry k of each table for pair k (a pair
// beyond a table's entries prints as zeros). Captions are GBK bytes unless `utf8`.
std::string pair_report_text(int npair, const PairAttributeTable& attr_ob,
                             const PairAttributeTable& attr_ec, bool utf8);

}  // namespace rainobj
