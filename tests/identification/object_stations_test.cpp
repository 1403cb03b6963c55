/*
 * Grows an ObjectStations by random batches and compares it, after each append, with plain vectors
 * that receive the same data. Both sides get identical rows, points and cells; the vectors' cells
 * are sorted again as a whole, while the tested object is handed each batch already sorted. After
 * the last append the object is moved and its row count is checked.
 */
#include "identification/object_stations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace rainobj::identification {
namespace {

// Objects grown by appends of random sizes, past their room again and again, with stations
// outside the index (rows without a cell) and stations sharing a cell, against plain lists.
TEST(ObjectStations, AppendsKeepRowsPointsAndSortedCellsAcrossGrowth) {
  std::mt19937 g(3);
  int next_row = 0;
  // next_row lives outside the trials, so no row number occurs twice. About one station in five
  // gets no cell, so cells can be shorter than rows, or empty.
  const auto make = [&](std::size_t n, std::vector<int>& rows, std::vector<float>& points,
                        std::vector<KeyedStation>& cells) {
    for (std::size_t k = 0; k < n; ++k) {
      const int row = next_row++;
      const float x = static_cast<float>(g() % 1000) * 0.25f, y = -x;
      rows.push_back(row);
      points.insert(points.end(), {x, y});
      if (g() % 5 != 0) cells.push_back({static_cast<int>(g() % 6), row, x, y});
    }
    std::sort(cells.begin(), cells.end());
  };
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<int> rows;
    std::vector<float> points;
    std::vector<KeyedStation> cells;
    make(1, rows, points, cells);
    ObjectStations s;
    // The first station may be one without a cell, which is passed as a null pointer.
    s.start(rows[0], points[0], points[1], cells.empty() ? nullptr : &cells[0], 1 + trial % 3,
            trial % 2);
    for (int step = 0; step < 1 + trial % 12; ++step) {
      std::vector<int> b_rows;
      std::vector<float> b_points;
      std::vector<KeyedStation> b_cells;
      // Six batches of 1 to 3 stations come first, then batches of 1 to 40, so a later append can
      // exceed all that is held so far.
      make(1 + g() % (step < 6 ? 3 : 40), b_rows, b_points, b_cells);
      s.append(b_rows, b_points, b_cells);
      rows.insert(rows.end(), b_rows.begin(), b_rows.end());
      points.insert(points.end(), b_points.begin(), b_points.end());
      cells.insert(cells.end(), b_cells.begin(), b_cells.end());
      std::sort(cells.begin(), cells.end());
      ASSERT_EQ(std::vector<int>(s.rows().begin(), s.rows().end()), rows) << trial;
      ASSERT_EQ(std::vector<float>(s.points().begin(), s.points().end()), points) << trial;
      ASSERT_EQ(s.cells().size(), cells.size()) << trial;
      for (std::size_t k = 0; k < cells.size(); ++k) {
        ASSERT_EQ(s.cells()[k].key, cells[k].key) << trial;
        ASSERT_EQ(s.cells()[k].station, cells[k].station) << trial;
        ASSERT_EQ(s.cells()[k].lon, cells[k].lon) << trial;
      }
    }
    // Moved, the stations go along and the source holds nothing.
    ObjectStations moved(std::move(s));
    EXPECT_EQ(moved.rows().size(), rows.size());
  }
}

}  // namespace
}  // namespace rainobj::identification
