/*
 * Pairs observed objects (ob) with forecast objects (ec) by the share RATE_COVER gives, letting a
 * group of objects on one side match a single object on the other. Both matchers rank the
 * candidates of an object by cover, use RERANK to lay their rows out best first, and rate the
 * groups made of the first one, two, three and so on, each of which is then one contiguous run of
 * rows. OB_MAT2 searches all remaining objects for the best group in either direction before
 * fixing each pair; OB_MAT1 goes through the observed objects once, in order, and groups only
 * forecast objects.
 */
#include "literal/literal_matching.h"

#include <vector>

#include "geometry/coverage.h"

namespace rainobj::literal {

// Ranks the columns within each row: 1 plus the number of columns with a higher score, or with an
// equal score further left. Ties therefore get distinct ranks, which RERANK relies on: scores 0.5,
// 0.8, 0.5 give 2, 1, 3. Rows and columns before start keep rank 1 and take no part.
void RANK_HO(const int& start, const int& nrow, const int& ncol, const OneBasedMatrix<float>& score,
             OneBasedMatrix<int>& rank) {
  for (int i = 1; i <= nrow; ++i) {
    for (int j = 1; j <= ncol; ++j) rank(i, j) = 1;
  }
  for (int i = start; i <= nrow; ++i) {
    for (int j = start; j <= ncol; ++j) {
      for (int k = start; k <= ncol; ++k) {
        if (score(i, k) > score(i, j) || (k < j && score(i, k) == score(i, j))) {
          rank(i, j) = rank(i, j) + 1;
        }
      }
    }
  }
}

// The same ranking down each column: among equal scores the smaller row index ranks first.
void RANK_VE(const int& start, const int& nrow, const int& ncol, const OneBasedMatrix<float>& score,
             OneBasedMatrix<int>& rank) {
  for (int i = 1; i <= nrow; ++i) {
    for (int j = 1; j <= ncol; ++j) rank(i, j) = 1;
  }
  for (int j = start; j <= ncol; ++j) {
    for (int i = start; i <= nrow; ++i) {
      for (int k = start; k <= nrow; ++k) {
        if (score(k, j) > score(i, j) || (k < i && score(k, j) == score(i, j))) {
          rank(i, j) = rank(i, j) + 1;
        }
      }
    }
  }
}

// Writes to dst the objects of src in rank order: slot k, from start on, receives the object whose
// order is k - start + 1, and its rows are numbered k. Objects before start are copied as they
// are, but their entries in new_offsets are not set, so callers may read new_offsets only from
// start on. src and offsets stay unchanged.
void RERANK(const int& start, const OneBasedVector<int>& order, const int& nobj, const int& nrows,
            const StationTable& src, StationTable& dst, const ObjectOffsets& offsets,
            ObjectOffsets& new_offsets) {
  dst.ensure_rows(nrows);
  new_offsets.ensure(nobj + 1);
  for (int r = 1; r <= offsets(start) - 1; ++r) dst.copy_row(r, src, r);
  int next = offsets(start);
  for (int k = start; k <= nobj; ++k) {
    int m = 0;
    for (int c = start; c <= nobj; ++c) {
      if (order(c) == k - start + 1) {
        m = c;
        break;
      }
    }
    new_offsets(k) = next;
    // A rank that no object has leaves an empty slot: the next slot gets the same first row.
    if (m == 0) continue;
    int count = offsets(m + 1) - offsets(m);
    if (count < 0) count = 0;
    for (int t = 0; t < count; ++t) {
      dst.copy_row(next + t, src, offsets(m) + t);
      dst.object_no(next + t) = static_cast<float>(k);
    }
    next = next + count;
  }
  new_offsets(nobj + 1) = offsets(nobj + 1);
}

namespace {

// Needs rows grouped by object. Going from the last row up, the final write for each number is its
// first row; a number without rows keeps 0.
ObjectOffsets build_offsets(int nobj, int nrow, const StationTable& t) {
  ObjectOffsets o(nobj + 1, 0);
  for (int r = nrow; r >= 1; --r) o(static_cast<int>(t.object_no(r))) = r;
  o(nobj + 1) = nrow + 1;
  return o;
}

// Moves object m up to position p and shifts objects p to m - 1 down by one number and by the n
// rows of m. With offsets 1, 3, 4, 6, p = 1 and m = 3, n is 2 and the offsets become 1, 3, 5, 6.
// With m == p nothing changes place.
void move_object(int p, int m, StationTable& t, ObjectOffsets& o, StationTable& w) {
  const int n = o(m + 1) - o(m);
  for (int r = o(m); r <= o(m + 1) - 1; ++r) w.copy_row(r, t, r);
  // Source and target rows of the shift can overlap, so the rows are set aside before the first is
  // written.
  std::vector<std::vector<float>> buffer;
  for (int r = o(p); r <= o(m) - 1; ++r) {
    buffer.emplace_back(t.row(r).begin(), t.row(r).end());
  }
  for (std::size_t k = 0; k < buffer.size(); ++k) {
    const int r = o(p) + n + static_cast<int>(k);
    for (int c = 0; c < kStationColumns; ++c)
      t.row(r)[static_cast<std::size_t>(c)] = buffer[k][static_cast<std::size_t>(c)];
  }
  for (int r = o(p) + n; r <= o(m + 1) - 1; ++r) t.object_no(r) = t.object_no(r) + 1.0f;
  for (int t2 = 0; t2 < n; ++t2) {
    t.copy_row(o(p) + t2, w, o(m) + t2);
    t.object_no(o(p) + t2) = static_cast<float>(p);
  }
  // Each new offset comes from the old one before it, which this loop has already overwritten in
  // o.
  const ObjectOffsets old = o;
  for (int k = 1; k <= m - p; ++k) o(p + k) = old(p + k - 1) + n;
}

// Fuses the objects ranked first to (q - p + 1)th into one object p and moves the later ones up.
// With p = 2 and q = 4, slots 2, 3 and 4 all become object 2 and slot 5 becomes object 3. o(p)
// needs no update, as the group starts on the same row.
void merge_objects(int p, int q, const OneBasedVector<int>& order, int& nobj, int nrow,
                   StationTable& t, ObjectOffsets& o, StationTable& w, ObjectOffsets& wo) {
  RERANK(p, order, nobj, nrow, t, w, o, wo);
  for (int r = o(p); r <= nrow; ++r) t.copy_row(r, w, r);
  for (int r = wo(p); r <= wo(q + 1) - 1; ++r) t.object_no(r) = static_cast<float>(p);
  for (int r = wo(q + 1); r <= nrow; ++r) {
    t.object_no(r) = t.object_no(r) - static_cast<float>(q - p);
  }
  // The last step, k = nobj - q, copies the end marker, so nobj must still hold the old count
  // here.
  for (int k = 0; k <= nobj - q; ++k) o(p + 1 + k) = wo(q + 1 + k);
  nobj = nobj - (q - p);
}

// Renumbers the pairs by their count of observed rows, largest first, by selection. Each swap is
// made in both tables, so the two sides of a pair keep a common number. Objects numbered above
// npair are unmatched and keep their numbers.
void order_pairs(int npair, int nobj_ob, int nrow_ob, StationTable& sta_ob, int nobj_ec,
                 int nrow_ec, StationTable& sta_ec, StationTable& work_ob, StationTable& work_ec) {
  for (int r = 1; r <= nrow_ob; ++r) work_ob.copy_row(r, sta_ob, r);
  for (int r = 1; r <= nrow_ec; ++r) work_ec.copy_row(r, sta_ec, r);
  std::vector<int> pair_size(static_cast<std::size_t>(npair) + 1, 0);
  for (int k = 1; k <= npair; ++k) {
    for (int r = 1; r <= nrow_ob; ++r) {
      if (work_ob.object_no(r) == static_cast<float>(k)) ++pair_size[static_cast<std::size_t>(k)];
    }
  }
  for (int k = 1; k <= npair; ++k) {
    int b = k;
    for (int m = k + 1; m <= npair; ++m) {
      if (pair_size[static_cast<std::size_t>(m)] > pair_size[static_cast<std::size_t>(b)]) b = m;
    }
    const int tmp = pair_size[static_cast<std::size_t>(k)];
    pair_size[static_cast<std::size_t>(k)] = pair_size[static_cast<std::size_t>(b)];
    pair_size[static_cast<std::size_t>(b)] = tmp;
    for (auto [table, nrow] :
         {std::pair<StationTable*, int>{&work_ob, nrow_ob}, {&work_ec, nrow_ec}}) {
      for (int r = 1; r <= nrow; ++r) {
        // 0 marks the rows of k while b takes over its number; without it the two objects would
        // become one.
        if (table->object_no(r) == static_cast<float>(k)) table->object_no(r) = 0.0f;
      }
      for (int r = 1; r <= nrow; ++r) {
        if (table->object_no(r) == static_cast<float>(b))
          table->object_no(r) = static_cast<float>(k);
      }
      for (int r = 1; r <= nrow; ++r) {
        if (table->object_no(r) == 0.0f) table->object_no(r) = static_cast<float>(b);
      }
    }
  }
  int out = 0;
  for (int k = 1; k <= nobj_ob; ++k) {
    for (int r = 1; r <= nrow_ob; ++r) {
      if (work_ob.object_no(r) == static_cast<float>(k)) sta_ob.copy_row(++out, work_ob, r);
    }
  }
  out = 0;
  for (int k = 1; k <= nobj_ec; ++k) {
    for (int r = 1; r <= nrow_ec; ++r) {
      if (work_ec.object_no(r) == static_cast<float>(k)) sta_ec.copy_row(++out, work_ec, r);
    }
  }
}

}  // namespace

// During the search npair is the position the next pair will take: objects before it are paired on
// both sides, and those from it on are still free. If either side has no objects, the function
// returns with npair as the caller passed it.
void OB_MAT2(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec) {
  if (nobj_ob <= 0 || nobj_ec <= 0) return;
  const int no = nobj_ob;
  const int ne = nobj_ec;
  ObjectOffsets offsets_ob = build_offsets(nobj_ob, nrow_ob, sta_ob);
  ObjectOffsets offsets_ec = build_offsets(nobj_ec, nrow_ec, sta_ec);
  StationTable work_ob(nrow_ob), work_ec(nrow_ec);
  ObjectOffsets work_offsets_ob(no + 1, 0), work_offsets_ec(ne + 1, 0);
  OneBasedMatrix<float> cover(no, ne, 0.0f), group_cover_ec(no, ne, 0.0f),
      group_cover_ob(no, ne, 0.0f);
  OneBasedMatrix<int> rank_ho(no, ne, 0), rank_ve(no, ne, 0);
  OneBasedVector<int> touch_ob(no, 0), touch_ec(ne, 0);
  const auto rows_of = [](const StationTable& t, const ObjectOffsets& o, int k) {
    return t.rows(o(k), o(k + 1) - o(k));
  };

  npair = 1;
  for (;;) {
    touch_ob.fill(0);
    touch_ec.fill(0);
    for (int i = npair; i <= nobj_ob; ++i) {
      for (int j = npair; j <= nobj_ec; ++j) {
        const int ni = offsets_ob(i + 1) - offsets_ob(i);
        const int nj = offsets_ec(j + 1) - offsets_ec(j);
        RATE_COVER(radius, ni, nj, rows_of(sta_ob, offsets_ob, i), rows_of(sta_ec, offsets_ec, j),
                   cover(i, j));
        if (cover(i, j) > 0.0f) {
          touch_ob(i) = touch_ob(i) + 1;
          touch_ec(j) = touch_ec(j) + 1;
        }
      }
    }
    // Positive covers rank ahead of zero ones, so the first touch_ob(i) or touch_ec(j) slots after
    // reranking hold exactly the objects that touch. Only groups made of these are rated below.
    RANK_HO(npair, nobj_ob, nobj_ec, cover, rank_ho);
    RANK_VE(npair, nobj_ob, nobj_ec, cover, rank_ve);

    group_cover_ec.fill(0.0f);
    for (int i = npair; i <= nobj_ob; ++i) {
      OneBasedVector<int> order(nobj_ec, 0);
      for (int j = 1; j <= nobj_ec; ++j) order(j) = rank_ho(i, j);
      RERANK(npair, order, nobj_ec, nrow_ec, sta_ec, work_ec, offsets_ec, work_offsets_ec);
      for (int p = npair; p <= npair + touch_ob(i) - 1; ++p) {
        const int ni = offsets_ob(i + 1) - offsets_ob(i);
        const int ng = work_offsets_ec(p + 1) - work_offsets_ec(npair);
        // The second index of group_cover_ec is a slot in the ranking of i, not an object number:
        // entry (i, p) rates i against slots npair to p together.
        RATE_COVER(radius, ni, ng, rows_of(sta_ob, offsets_ob, i),
                   work_ec.rows(work_offsets_ec(npair), ng), group_cover_ec(i, p));
      }
    }
    group_cover_ob.fill(0.0f);
    for (int j = npair; j <= nobj_ec; ++j) {
      OneBasedVector<int> order(nobj_ob, 0);
      for (int i = 1; i <= nobj_ob; ++i) order(i) = rank_ve(i, j);
      RERANK(npair, order, nobj_ob, nrow_ob, sta_ob, work_ob, offsets_ob, work_offsets_ob);
      for (int p = npair; p <= npair + touch_ec(j) - 1; ++p) {
        const int ng = work_offsets_ob(p + 1) - work_offsets_ob(npair);
        const int nj = offsets_ec(j + 1) - offsets_ec(j);
        // Here the first index is the slot: entry (p, j) rates observed slots npair to p together
        // against j.
        RATE_COVER(radius, ng, nj, work_ob.rows(work_offsets_ob(npair), ng),
                   rows_of(sta_ec, offsets_ec, j), group_cover_ob(p, j));
      }
    }

    float best_rate = 0.0f;
    int kind = 0;  // 0 none, 1 forecast group, 2 observed group
    int wi = 0, wj = 0;
    for (int i = npair; i <= nobj_ob; ++i) {
      for (int j = npair; j <= nobj_ec; ++j) {
        // The strict comparison keeps the first best rate. At equal rates a smaller group beats a
        // larger one for the same object, and at the same (i, j) the forecast group beats the
        // observed one.
        if (group_cover_ec(i, j) > best_rate) {
          best_rate = group_cover_ec(i, j);
          kind = 1;
          wi = i;
          wj = j;
        }
        if (group_cover_ob(i, j) > best_rate) {
          best_rate = group_cover_ob(i, j);
          kind = 2;
          wi = i;
          wj = j;
        }
      }
    }
    // A best rate equal to min_rate still makes a pair. When one side has run out of free objects
    // the scans are empty, kind stays 0 and the search ends here.
    if (kind == 0 || best_rate < min_rate) break;

    if (kind == 1) {
      // The single object moves to position npair, and the slots up to wj fuse into one forecast
      // object at the same position, so both sides carry the same number. rank_ho is still indexed
      // by the positions from before the move, so wi remains the right row.
      move_object(npair, wi, sta_ob, offsets_ob, work_ob);
      OneBasedVector<int> order(nobj_ec, 0);
      for (int j = 1; j <= nobj_ec; ++j) order(j) = rank_ho(wi, j);
      merge_objects(npair, wj, order, nobj_ec, nrow_ec, sta_ec, offsets_ec, work_ec,
                    work_offsets_ec);
    } else {
      OneBasedVector<int> order(nobj_ob, 0);
      for (int i = 1; i <= nobj_ob; ++i) order(i) = rank_ve(i, wj);
      merge_objects(npair, wi, order, nobj_ob, nrow_ob, sta_ob, offsets_ob, work_ob,
                    work_offsets_ob);
      move_object(npair, wj, sta_ec, offsets_ec, work_ec);
    }
    npair = npair + 1;
  }
  // Turns the position of the next pair into the number of pairs made.
  npair = npair - 1;
  order_pairs(npair, nobj_ob, nrow_ob, sta_ob, nobj_ec, nrow_ec, sta_ec, work_ob, work_ec);
}

// pool_ec holds the forecast objects not yet taken, packed from row 1, while sta_ec is filled from
// the top with the matched rows. The separate copy is needed because filling sta_ec overwrites
// rows of objects that are still free. Objects taken by one observed object are gone for the later
// ones, so the order of the observed objects matters.
void OB_MAT1(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec) {
  StationTable pool_ec(nrow_ec);
  for (int r = 1; r <= nrow_ec; ++r) pool_ec.copy_row(r, sta_ec, r);
  if (nobj_ob <= 0 || nobj_ec <= 0) return;
  const int no = nobj_ob;
  const int ne = nobj_ec;
  const ObjectOffsets offsets_ob = build_offsets(nobj_ob, nrow_ob, sta_ob);
  ObjectOffsets offsets_ec = build_offsets(nobj_ec, nrow_ec, pool_ec);
  StationTable work_ec(nrow_ec);
  ObjectOffsets work_offsets_ec(ne + 1, 0);
  OneBasedMatrix<float> cover(no, ne, 0.0f), group_cover_ec(no, ne, 0.0f);
  OneBasedMatrix<int> rank_ho(no, ne, 0);
  OneBasedVector<int> touch_ob(no, 0);
  npair = 1;
  int next_row = 1;

  for (int i = 1; i <= nobj_ob; ++i) {
    const int ni = offsets_ob(i + 1) - offsets_ob(i);
    for (int j = 1; j <= nobj_ec; ++j) {
      const int nj = offsets_ec(j + 1) - offsets_ec(j);
      RATE_COVER(radius, ni, nj, sta_ob.rows(offsets_ob(i), ni), pool_ec.rows(offsets_ec(j), nj),
                 cover(i, j));
      if (cover(i, j) > 0.0f) touch_ob(i) = touch_ob(i) + 1;
    }
    // The pool changes after each match, so only the row of the current i is ranked, as a matrix
    // of one row.
    OneBasedMatrix<float> score(1, ne, 0.0f);
    OneBasedMatrix<int> rank(1, ne, 0);
    for (int j = 1; j <= nobj_ec; ++j) score(1, j) = cover(i, j);
    RANK_HO(1, 1, nobj_ec, score, rank);
    for (int j = 1; j <= nobj_ec; ++j) rank_ho(i, j) = rank(1, j);
    OneBasedVector<int> order(ne, 0);
    for (int j = 1; j <= nobj_ec; ++j) order(j) = rank_ho(i, j);
    RERANK(1, order, nobj_ec, nrow_ec, pool_ec, work_ec, offsets_ec, work_offsets_ec);
    for (int p = 1; p <= touch_ob(i); ++p) {
      const int ng = work_offsets_ec(p + 1) - 1;
      RATE_COVER(radius, ni, ng, sta_ob.rows(offsets_ob(i), ni), work_ec.rows(1, ng),
                 group_cover_ec(i, p));
    }
    float best_rate = 0.0f;
    int best_group = 0;
    // Slots beyond touch_ob(i) still hold their initial 0 and cannot win; among equal rates the
    // smallest group is kept.
    for (int p = 1; p <= nobj_ec; ++p) {
      if (group_cover_ec(i, p) > best_rate) {
        best_rate = group_cover_ec(i, p);
        best_group = p;
      }
    }
    // No positive group rate: unmatched, whatever min_rate is.
    if (best_group == 0 || best_rate < min_rate) continue;
    const int g = best_group;
    const int m = work_offsets_ec(g + 1) - 1;
    for (int r = 1; r <= m; ++r) {
      sta_ec.copy_row(next_row + r - 1, work_ec, r);
      sta_ec.object_no(next_row + r - 1) = static_cast<float>(i);
    }
    next_row = next_row + m;
    // Repacks the remaining objects from row 1, end marker included. With g = 2 and work offsets
    // 1, 3, 4, 8, three rows are taken and the pool is left with offsets 1, 5: one object of four
    // rows.
    for (int t = 1; t <= nobj_ec - g + 1; ++t) {
      offsets_ec(t) = work_offsets_ec(g + t) - work_offsets_ec(g + 1) + 1;
    }
    for (int r = work_offsets_ec(g + 1); r <= work_offsets_ec(nobj_ec + 1) - 1; ++r) {
      pool_ec.copy_row(r - work_offsets_ec(g + 1) + 1, work_ec, r);
    }
    nobj_ec = nobj_ec - g;
    // npair is the number of the last matched observed object, not a count of matches: matches for
    // objects 1 and 3 alone give 3.
    npair = i;
  }
  // The rows left in the pool fill the rest of sta_ec and all share the number nobj_ob + 1,
  // whichever object they came from.
  for (int r = 1; r <= nrow_ec - next_row + 1; ++r) {
    sta_ec.copy_row(next_row + r - 1, pool_ec, r);
    sta_ec.object_no(next_row + r - 1) = static_cast<float>(nobj_ob + 1);
  }
}

}  // namespace rainobj::literal
