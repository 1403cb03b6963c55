// Kept for the previous fast matcher (tests/previous) and the tests: the matchers of the tool
// never move whole tables per candidate.
// Ranks of a score matrix within rows or columns, and the reordering of a grouped station
// table by such a rank vector.
#pragma once

#include "common/one_based.h"
#include "common/station_table.h"

namespace rainobj {

// Sets rank(1..nrow, 1..ncol) to 1, then ranks each row i = start..nrow over the columns
// start..ncol: the largest score gets 1, equal scores go to the lower column first, so each
// ranked row is a permutation of 1..ncol - start + 1. Comparisons are exact, no tolerance.
// start >= 1; rank must hold at least nrow x ncol elements.
void RANK_HO(const int& start, const int& nrow, const int& ncol, const OneBasedMatrix<float>& score,
             OneBasedMatrix<int>& rank);

// The same down each column j = start..ncol over the rows start..nrow; ties to the lower row.
void RANK_VE(const int& start, const int& nrow, const int& ncol, const OneBasedMatrix<float>& score,
             OneBasedMatrix<int>& rank);

// Writes into dst the rows of src with the objects start..nobj placed in the order given by
// order(start..nobj) (order(m) = new position of object m counted from start, 1 = first), each
// renumbered to its new position k, and new_offsets(start..nobj + 1) for dst. Rows before
// offsets(start) are copied unchanged; new_offsets(1..start - 1) and the rows of dst from
// offsets(nobj + 1) on are not written; src is only read. order should be a permutation; a
// position that no entry names gets no rows, and when several entries name one position the
// lowest object number takes it. offsets must describe src (grouped, objects 1..nobj).
void RERANK(const int& start, const OneBasedVector<int>& order, const int& nobj, const int& nrows,
            const StationTable& src, StationTable& dst, const ObjectOffsets& offsets,
            ObjectOffsets& new_offsets);

}  // namespace rainobj
