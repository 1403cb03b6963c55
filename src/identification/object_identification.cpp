// Object identification: repeated merging of the pair of objects with the highest proximity
// rate, then numbering by size.
//
// Written as a scan, every round would recompute RATE_NEAR for every pair of objects (about
// N^3 / 6 rate computations for N stations). This version gives the same table bit for bit in
// memory linear in the stations and near N log N time for the layouts of real networks, dense
// clusters and coincident stations included:
// - a pair that a merge did not touch keeps its rate, its centre distance and both shapes (both
//   objects' rows are unchanged). Each pair belongs to the one of its objects that changed last
//   (the earlier one while neither has), and each object keeps only the best pair it owns, in
//   one queue. The pairs an object owns only ever leave it (a partner that changes takes the
//   pair over), so a kept best whose partner changed bounds the object's best from above and is
//   searched again only when it reaches the front (the generic algorithm of agglomerative
//   clustering with lazily refreshed nearest candidates);
// - a search visits the candidates by increasing centre distance, through a grid of the
//   objects' centres, and stops at the first of rate 1.0, the largest a rate can be; otherwise
//   it takes every object that can have a positive rate, found through a grid of the stations
//   (with a non-negative threshold a rate-0 pair never merges);
// - a station with a non-finite coordinate never hits and is never hit (every displacement from
//   it has a non-finite component, so the test's sum is NaN or infinite), so with a
//   non-negative threshold it stays an object of its own and is left out of every search;
// - rows are not moved while merging: each object keeps the list of its rows in merge order,
//   and the final numbering is simulated on the sizes and applied once.
// A negative threshold makes rate-0 pairs count: then every live object is a candidate.
//
// The jobs by file: identification_state.h (the objects and the state they share), merging.cpp
// (the objects at the start, the merge rounds, each merge), pair_rates.cpp (RATE_NEAR on the
// cached shapes), candidates.cpp (the objects that can have a positive rate with one),
// object_search.cpp (each object's best pair, kept and queued); this file numbers the objects.
#include "identification/object_identification.h"

#include <vector>

#include "identification/identification_state.h"
#include "identification/size_selection.h"

namespace rainobj {

void OBJE_STA_COM(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                  StationTable& sta) {
  identify_in_parts(merge_rate, radius, nobj, nsta, sta, nullptr);
}

void identify_in_parts(const float& merge_rate, const float& radius, int& nobj, const int& nsta,
                       StationTable& sta, PartRunner* parts) {
  if (nsta <= 0) {
    nobj = 0;
    return;
  }
  identification::Identification ident(merge_rate, radius, nsta, sta, parts);
  const std::vector<int> live = ident.merge_all();
  nobj = static_cast<int>(live.size());

  // Numbering by size: the selection run on the sizes alone; holder[k - 1] is the object that
  // ends up with number k. Same numbers as exchanging them in the table, since each object's
  // rows all carry one number.
  std::vector<int> sizes(live.size()), holder = live;
  for (std::size_t k = 0; k < live.size(); ++k) sizes[k] = ident.object(live[k]).size();
  select_by_size(sizes, holder);

  // Regrouping: object k's rows in merge order, objects in number order.
  StationTable work(nsta);
  for (int r = 1; r <= nsta; ++r) work.copy_row(r, sta, r);
  int row = 0;
  for (int k = 1; k <= nobj; ++k) {
    for (int r0 : ident.rows_of(ident.object(holder[static_cast<std::size_t>(k - 1)]))) {
      ++row;
      sta.copy_row(row, work, r0 + 1);
      sta.object_no(row) = static_cast<float>(k);
    }
  }
}

}  // namespace rainobj
