/*
 * Both operations reorder one side's grouped rows in place, with a work table holding rows that
 * would otherwise be overwritten. They then bring numbers and offsets back in step, so that object
 * k again fills rows offsets(k) to offsets(k + 1) - 1.
 */
#include "previous/pair_commitment.h"

#include <algorithm>

#include "previous/ranking.h"

namespace rainobj {

void move_object(const int& p, const int& m, StationTable& table, ObjectOffsets& offsets,
                 StationTable& work) {
  if (m == p) return;
  const int first = offsets(m);
  const int n = offsets(m + 1) - first;
  work.ensure_rows(offsets(m + 1) - 1);
  // Saved first, because the shift below overwrites these rows. For sizes 2, 1, 2 with p = 1 and m
  // = 3, rows 1..3 move to 3..5, the saved rows go to 1..2, and the offsets 1, 3, 4 become 1, 3,
  // 5.
  for (int r = first; r < first + n; ++r) work.copy_row(r, table, r);

  // Objects p..m - 1 move down by n rows; the ranges overlap, so copy from the back.
  const int block = offsets(p);
  auto values = table.values();
  const auto at = [](int r) { return static_cast<std::size_t>(r - 1) * kStationColumns; };
  std::copy_backward(values.begin() + static_cast<std::ptrdiff_t>(at(block)),
                     values.begin() + static_cast<std::ptrdiff_t>(at(first)),
                     values.begin() + static_cast<std::ptrdiff_t>(at(first + n)));
  for (int r = block + n; r < first + n; ++r) table.object_no(r) = table.object_no(r) + 1.0f;

  const float number = static_cast<float>(p);
  for (int t = 0; t < n; ++t) {
    table.copy_row(block + t, work, first + t);
    table.object_no(block + t) = number;
  }
  // Descending, so that each entry is computed from the old value before it.
  for (int k = m; k >= p + 1; --k) offsets(k) = offsets(k - 1) + n;
}

void merge_objects(const int& p, const int& q, const OneBasedVector<int>& order, int& nobj,
                   const int& nrow, StationTable& table, ObjectOffsets& offsets, StationTable& work,
                   ObjectOffsets& work_offsets) {
  RERANK(p, order, nobj, nrow, table, work, offsets, work_offsets);
  for (int r = offsets(p); r <= nrow; ++r) table.copy_row(r, work, r);
  const float number = static_cast<float>(p);
  for (int r = work_offsets(p); r < work_offsets(q + 1); ++r) table.object_no(r) = number;
  const float merged = static_cast<float>(q - p);
  for (int r = work_offsets(q + 1); r <= nrow; ++r)
    table.object_no(r) = table.object_no(r) - merged;
  // Runs before nobj is lowered and includes the end marker: with p = 2, q = 4, nobj = 6,
  // work_offsets(5..7) become offsets(3..5).
  for (int t = 0; t <= nobj - q; ++t) offsets(p + 1 + t) = work_offsets(q + 1 + t);
  nobj = nobj - (q - p);
}

}  // namespace rainobj
