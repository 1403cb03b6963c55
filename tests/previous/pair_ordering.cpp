/*
 * The pairs are sorted by exchanging object numbers in work copies of both tables; no row moves
 * until the end, when the rows are gathered back by number. Using one exchange on both sides keeps
 * the partners of a pair under the same number.
 */
#include "previous/pair_ordering.h"

#include <utility>

#include "common/one_based.h"

namespace rainobj {
namespace {

// Exchanges object numbers a and b over rows 1..nrow; 0 is the temporary mark, as no row
// carries it.
void exchange_numbers(int nrow, StationTable& t, float a, float b) {
  // Three passes are needed: renaming a to b directly would mix its rows with those already
  // numbered b. With a = b the numbers come out unchanged.
  for (int r = 1; r <= nrow; ++r) {
    if (t.object_no(r) == a) t.object_no(r) = 0.0f;
  }
  for (int r = 1; r <= nrow; ++r) {
    if (t.object_no(r) == b) t.object_no(r) = a;
  }
  for (int r = 1; r <= nrow; ++r) {
    if (t.object_no(r) == 0.0f) t.object_no(r) = b;
  }
}

// Reads and writes must be on different tables, since rows are overwritten in output order.
void regroup(int nobj, int nrow, const StationTable& work, StationTable& table) {
  int out = 0;
  for (int k = 1; k <= nobj; ++k) {
    const float number = static_cast<float>(k);
    for (int r = 1; r <= nrow; ++r) {
      if (work.object_no(r) == number) table.copy_row(++out, work, r);
    }
  }
}

}  // namespace

void order_pairs(const int& npair, const int& nobj_ob, const int& nrow_ob, StationTable& sta_ob,
                 const int& nobj_ec, const int& nrow_ec, StationTable& sta_ec,
                 StationTable& work_ob, StationTable& work_ec) {
  work_ob.ensure_rows(nrow_ob);
  work_ec.ensure_rows(nrow_ec);
  for (int r = 1; r <= nrow_ob; ++r) work_ob.copy_row(r, sta_ob, r);
  for (int r = 1; r <= nrow_ec; ++r) work_ec.copy_row(r, sta_ec, r);

  OneBasedVector<int> pair_size(npair, 0);
  for (int k = 1; k <= npair; ++k) {
    const float number = static_cast<float>(k);
    for (int r = 1; r <= nrow_ob; ++r) {
      if (work_ob.object_no(r) == number) ++pair_size(k);
    }
  }

  for (int k = 1; k <= npair; ++k) {
    int b = k;
    for (int m = k + 1; m <= npair; ++m) {
      // Strictly greater keeps the first of equals. Sizes 2, 2, 5 become 5, 2, 2, with old pair 1
      // now behind old pair 2.
      if (pair_size(m) > pair_size(b)) b = m;
    }
    std::swap(pair_size(k), pair_size(b));
    const float fk = static_cast<float>(k);
    const float fb = static_cast<float>(b);
    exchange_numbers(nrow_ob, work_ob, fk, fb);
    exchange_numbers(nrow_ec, work_ec, fk, fb);
  }

  regroup(nobj_ob, nrow_ob, work_ob, sta_ob);
  regroup(nobj_ec, nrow_ec, work_ec, sta_ec);
}

}  // namespace rainobj
