/*
 * Checks in one pass that object numbers climb without gaps, which lets them index the offsets
 * array.
 */
#include "matching/match_tables.h"

namespace rainobj::matching {

bool grouped_and_numbered(int nobj, int nrow, const StationTable& table) {
  if (nobj < 1 || nrow < nobj || nrow > table.capacity()) return false;
  int current = 0;
  for (int r = 1; r <= nrow; ++r) {
    const float number = table.object_no(r);
    // For nobj 2, rows 1, 1, 2 pass; 1, 3 fails, as does a leading 0.
    if (number == static_cast<float>(current + 1) && current < nobj) {
      ++current;
    } else if (!(number == static_cast<float>(current) && current > 0)) {
      return false;
    }
  }
  return current == nobj;
}

ObjectOffsets object_offsets(int nobj, int nrow, const StationTable& table) {
  ObjectOffsets offsets(nobj + 1, 0);
  // Later writes overwrite earlier ones, so each object keeps its lowest row.
  for (int r = nrow; r >= 1; --r) offsets(static_cast<int>(table.object_no(r))) = r;
  offsets(nobj + 1) = nrow + 1;
  return offsets;
}

}  // namespace rainobj::matching
