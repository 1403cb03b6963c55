// Object matching exactly as the algorithm is written: every iteration recomputes every
// pairwise coverage rate, ranks by counting, regroups a whole table per object with RERANK and
// recomputes every group rate. The oracle the fast matchers are checked against, bit for bit;
// far too slow for hundreds of objects.
#pragma once

#include "common/one_based.h"
#include "common/station_table.h"

namespace rainobj::literal {

// Same contracts as rainobj::RANK_HO, RANK_VE and RERANK, by direct counting and search.
void RANK_HO(const int& start, const int& nrow, const int& ncol, const OneBasedMatrix<float>& score,
             OneBasedMatrix<int>& rank);
void RANK_VE(const int& start, const int& nrow, const int& ncol, const OneBasedMatrix<float>& score,
             OneBasedMatrix<int>& rank);
void RERANK(const int& start, const OneBasedVector<int>& order, const int& nobj, const int& nrows,
            const StationTable& src, StationTable& dst, const ObjectOffsets& offsets,
            ObjectOffsets& new_offsets);

// Same contracts as rainobj::OB_MAT2 and rainobj::OB_MAT1, for tables grouped and numbered as
// identification leaves them.
void OB_MAT2(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec);
void OB_MAT1(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec);

}  // namespace rainobj::literal
