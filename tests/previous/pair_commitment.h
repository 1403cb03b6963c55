// Kept for the previous fast matcher (tests/previous) and the tests: the matchers of the tool
// never move whole tables per candidate.
// Making a pair permanent: the two operations on one side's grouped table that put the pair's
// object at position p (the number of the pair being made).
#pragma once

#include "common/one_based.h"
#include "common/station_table.h"

namespace rainobj {

// Moves object m (m >= p) of the grouped table to position p: its rows go to rows
// offsets(p).., numbered p, and objects p..m - 1 shift down by its row count, numbered one
// higher. offsets(p + 1..m) follow; other entries and all other rows are unchanged. work rows
// offsets(m)..offsets(m + 1) - 1 are used as scratch. m = p changes nothing.
void move_object(const int& p, const int& m, StationTable& table, ObjectOffsets& offsets,
                 StationTable& work);

// Merges the objects ranked 1..q - p + 1 by `order` (a rank vector over positions p..nobj, as
// RERANK takes it) into one object p, its rows those of the members in rank order; the other
// objects from p on follow in rank order, numbered p + 1, .... Brings offsets(p + 1..) up to
// date and lowers nobj by q - p. work and work_offsets are scratch (RERANK output).
void merge_objects(const int& p, const int& q, const OneBasedVector<int>& order, int& nobj,
                   const int& nrow, StationTable& table, ObjectOffsets& offsets, StationTable& work,
                   ObjectOffsets& work_offsets);

}  // namespace rainobj
