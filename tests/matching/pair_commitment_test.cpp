/*
 * Checks move_object and merge_objects, which renumber objects by moving whole blocks of rows
 * inside a station table. A case builds a fresh table with matching offsets, makes one call, then
 * compares the row order with its object numbers, the offsets and the row contents. Table and
 * offsets must agree on entry: offsets(k) is the first row of object k, and the entry after the
 * last object is one past the last row.
 */
#include "previous/pair_commitment.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/matching_fixture.h"

namespace rainobj {
namespace {

using Rows = std::vector<std::pair<float, float>>;

// Objects of the given sizes; station ids 1, 2, ... in row order, lon = 100 + id.
testing::Grouped sized(const std::vector<int>& sizes) {
  std::vector<std::vector<testing::Station>> objects;
  // The counter runs on across objects, so an id equals its row number in the fresh table: sizes
  // {1, 2} give ids 1 | 2 3.
  int id = 0;
  for (int n : sizes) {
    objects.emplace_back();
    for (int k = 0; k < n; ++k)
      objects.back().push_back({100.0f + static_cast<float>(++id), 30.0f});
  }
  return testing::grouped(objects);
}

std::vector<int> entries(const ObjectOffsets& o, int n) {
  return std::vector<int>(o.data(), o.data() + n);
}

// Every row still carries its own station's values: nothing but object_no changed.
void expect_rows_intact(const testing::Grouped& g) {
  // Lon and value were tied to the id when the table was built, so a row whose columns got
  // separated shows up here wherever it ended.
  for (int r = 1; r <= g.nrow; ++r) {
    EXPECT_EQ(g.table.lon(r), 100.0f + g.table.station_id(r)) << "row " << r;
    EXPECT_EQ(g.table.value(r), 60.0f + g.table.station_id(r)) << "row " << r;
  }
}

TEST(MoveObject, ToPosition) {
  // Object 1 is an earlier pair; objects 2..5 hold ids 2 3 | 4 | 5 6 7 | 8.
  struct Case {
    const char* what;
    int m;
    Rows rows;
    std::vector<int> offsets;
  };
  const Case cases[] = {
      {"m = p changes nothing",
       2,
       {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 4}, {6, 4}, {7, 4}, {8, 5}},
       {1, 2, 4, 5, 8, 9}},
      {"the last object",
       5,
       {{1, 1}, {8, 2}, {2, 3}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {7, 5}},
       {1, 2, 3, 5, 6, 9}},
      {"an object of three rows from the middle",
       4,
       {{1, 1}, {5, 2}, {6, 2}, {7, 2}, {2, 3}, {3, 3}, {4, 4}, {8, 5}},
       {1, 2, 5, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = sized({1, 2, 1, 3, 1});
    ObjectOffsets offsets(6);
    const std::vector<int> start = {1, 2, 4, 5, 8, 9};
    for (int k = 1; k <= 6; ++k) offsets(k) = start[static_cast<std::size_t>(k - 1)];
    StationTable work(g.nrow);
    // With m = 5 the single row of object 5 goes to row 2, so old objects 2..4 move one row down
    // and one number up: their starts 2, 4, 5 become 3, 5, 6.
    move_object(2, c.m, g.table, offsets, work);
    EXPECT_EQ(testing::ids_and_numbers(g.table, g.nrow), c.rows);
    EXPECT_EQ(entries(offsets, 6), c.offsets);
    expect_rows_intact(g);
    EXPECT_EQ(g.table.station_id(g.nrow + 1), -1.0f) << "nothing written past the rows";
  }
}

TEST(MergeObjects, RanksIntoOneObject) {
  // Object 1 is an earlier pair; candidates 2..6 hold ids 2 3 | 4 | 5 6 7 | 8 | 9 10 and rank
  // 3, 5, 1, 4, 2 for the pair's single object: best object 4, then 6, 2, 5, 3.
  struct Case {
    const char* what;
    int q;
    Rows rows;
    std::vector<int> offsets;
    int nobj;
  };
  const Case cases[] = {
      {"ranks 1..3 of five candidates",
       4,
       {{1, 1}, {5, 2}, {6, 2}, {7, 2}, {9, 2}, {10, 2}, {2, 2}, {3, 2}, {8, 3}, {4, 4}},
       {1, 2, 9, 10, 11},
       4},
      {"q = p only reorders",
       2,
       {{1, 1}, {5, 2}, {6, 2}, {7, 2}, {9, 3}, {10, 3}, {2, 4}, {3, 4}, {8, 5}, {4, 6}},
       {1, 2, 5, 7, 9, 10, 11},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto g = sized({1, 2, 1, 3, 1, 2});
    ObjectOffsets offsets(7);
    const std::vector<int> start = {1, 2, 4, 5, 8, 9, 11};
    for (int k = 1; k <= 7; ++k) offsets(k) = start[static_cast<std::size_t>(k - 1)];
    OneBasedVector<int> order(6, 1);
    const int ranks[] = {3, 5, 1, 4, 2};
    // order(m) is the rank of object m, not the object at rank m: order(4) = 1 makes object 4 the
    // best.
    for (int m = 2; m <= 6; ++m) order(m) = ranks[m - 2];
    StationTable work(g.nrow);
    ObjectOffsets work_offsets(7, 0);
    int nobj = 6;
    // With q = 4, ranks 1..q - p + 1 = 3 (objects 4, 6, 2) join as object 2 with 3 + 2 + 2 = 7
    // rows, so the next object starts at row 9 and nobj falls by q - p to 4.
    merge_objects(2, c.q, order, nobj, g.nrow, g.table, offsets, work, work_offsets);
    EXPECT_EQ(testing::ids_and_numbers(g.table, g.nrow), c.rows);
    EXPECT_EQ(nobj, c.nobj);
    EXPECT_EQ(entries(offsets, c.nobj + 1), c.offsets);
    expect_rows_intact(g);
  }
}

}  // namespace
}  // namespace rainobj
