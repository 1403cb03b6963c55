// Ranking by sort instead of by counting: for each element the count of the literal rule
// ("one more for every larger score, and for every equal score at a lower index") is its
// position in a stable sort by decreasing score, which is what is written back. A row or
// column holding a NaN has no such order, so it is ranked by the counting rule itself.
#include "previous/ranking.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace rainobj {
namespace {

// Ranks the n scores score_at(0..n-1) into put(index, rank).
template <class ScoreAt, class Put>
void rank_line(int n, ScoreAt score_at, Put put, std::vector<int>& idx) {
  bool has_nan = false;
  for (int t = 0; t < n; ++t) has_nan = has_nan || std::isnan(score_at(t));
  if (has_nan) {
    for (int j = 0; j < n; ++j) {
      int r = 1;
      for (int k = 0; k < n; ++k) {
        if (score_at(k) > score_at(j) || (k < j && score_at(k) == score_at(j))) ++r;
      }
      put(j, r);
    }
    return;
  }
  idx.resize(static_cast<std::size_t>(n));
  std::iota(idx.begin(), idx.end(), 0);
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return score_at(a) > score_at(b); });
  for (int r = 0; r < n; ++r) put(idx[static_cast<std::size_t>(r)], r + 1);
}

void set_all_ones(int nrow, int ncol, OneBasedMatrix<int>& rank) {
  for (int j = 1; j <= ncol; ++j) {
    for (int i = 1; i <= nrow; ++i) rank(i, j) = 1;
  }
}

}  // namespace

void RANK_HO(const int& start, const int& nrow, const int& ncol, const OneBasedMatrix<float>& score,
             OneBasedMatrix<int>& rank) {
  set_all_ones(nrow, ncol, rank);
  if (start > ncol) return;
  const int n = ncol - start + 1;
  std::vector<int> idx;
  for (int i = start; i <= nrow; ++i) {
    rank_line(
        n, [&](int t) { return score(i, start + t); },
        [&](int t, int r) { rank(i, start + t) = r; }, idx);
  }
}

void RANK_VE(const int& start, const int& nrow, const int& ncol, const OneBasedMatrix<float>& score,
             OneBasedMatrix<int>& rank) {
  set_all_ones(nrow, ncol, rank);
  if (start > nrow) return;
  const int n = nrow - start + 1;
  std::vector<int> idx;
  for (int j = start; j <= ncol; ++j) {
    rank_line(
        n, [&](int t) { return score(start + t, j); },
        [&](int t, int r) { rank(start + t, j) = r; }, idx);
  }
}

void RERANK(const int& start, const OneBasedVector<int>& order, const int& nobj, const int& nrows,
            const StationTable& src, StationTable& dst, const ObjectOffsets& offsets,
            ObjectOffsets& new_offsets) {
  dst.ensure_rows(nrows);
  new_offsets.ensure(nobj + 1);
  for (int r = 1; r < offsets(start); ++r) dst.copy_row(r, src, r);

  // by_position(t) = the lowest object m with order(m) = t, or 0 when none has it.
  const int npos = nobj - start + 1;
  OneBasedVector<int> by_position(npos, 0);
  for (int m = nobj; m >= start; --m) {
    const int t = order(m);
    if (t >= 1 && t <= npos) by_position(t) = m;
  }

  int next = offsets(start);
  for (int k = start; k <= nobj; ++k) {
    new_offsets(k) = next;
    const int m = by_position(k - start + 1);
    if (m == 0) continue;
    const int count = offsets(m + 1) - offsets(m);
    const float number = static_cast<float>(k);
    for (int t = 0; t < count; ++t) {
      dst.copy_row(next, src, offsets(m) + t);
      dst.object_no(next) = number;
      ++next;
    }
  }
  new_offsets(nobj + 1) = offsets(nobj + 1);
}

}  // namespace rainobj
