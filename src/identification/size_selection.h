// The selection by size that numbers objects and orders pairs: for k = 1..n, the first of the
// largest sizes among positions k..n is exchanged into position k.
#pragma once

#include <vector>

namespace rainobj {

// Applies that selection to sizes (0-based positions) and the same exchanges to items, in
// O(n log n): a tree over the positions gives the first of the largest of each remaining range,
// and the exchanges are those of the quadratic scan, one by one.
void select_by_size(std::vector<int>& sizes, std::vector<int>& items);

}  // namespace rainobj
