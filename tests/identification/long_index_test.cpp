#include "identification/long_index.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace rainobj {
namespace {

// The meeting test of the candidate search: a station box within the reach-widened box.
bool meets(const LongReach& e, double min_x, double max_x, double min_y, double max_y) {
  const double gx = std::max({0.0, e.min_x - max_x, min_x - e.max_x});
  const double gy = std::max({0.0, e.min_y - max_y, min_y - e.max_y});
  return gx <= e.r && gy <= e.r && gx * gx + gy * gy <= e.rr;
}

// Every box that meets a query is visited, whatever its size against the levels' cells (boxes
// just under, at and over a level's cell size, larger than the coarsest, outside the region),
// after boxes were moved and dropped; dropped ones never are.
TEST(LongIndex, VisitsEveryBoxThatMeetsTheQueryAndNoDroppedOne) {
  std::mt19937 g(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 40; ++trial) {
    const double cell = trial % 2 ? 16.0 : 0.8;  // 16 round reaches of 1.0 or of 0.05
    const double span = cell * (2.0 + 10.0 * unit(g));
    const int n = 300 + trial * 20;
    LongIndex index;
    index.reset(100.0, 100.0 + span, 20.0, 20.0 + 0.6 * span, cell, static_cast<std::size_t>(n));
    std::vector<LongReach> boxes(static_cast<std::size_t>(n));
    std::vector<char> present(static_cast<std::size_t>(n), 0);
    const auto random_box = [&](int id) {
      // Widened sizes from a fiftieth of a cell to twice the coarsest cell, many near the
      // levels' sizes (a quarter, a half and a whole cell).
      const double sizes[] = {cell / 4.0, cell / 2.0, cell};
      const double size = trial % 3 == 0
                              ? sizes[id % 3] * (0.98 + 0.04 * unit(g))
                              : cell * std::exp(std::log(0.02) + std::log(100.0) * unit(g));
      const double r = size * 0.5 * unit(g);
      const double w = std::max(size - 2.0 * r, 0.0), t = w * unit(g);
      const double x = 100.0 - 0.2 * span + 1.4 * span * unit(g);
      const double y = 20.0 - 0.2 * span + 1.4 * 0.6 * span * unit(g);
      return LongReach{x, x + w, y, y + t, r, r * r * (1.0 + 1.0e-9), id};
    };
    for (int id = 0; id < n; ++id) {
      boxes[static_cast<std::size_t>(id)] = random_box(id);
      index.put(boxes[static_cast<std::size_t>(id)]);
      present[static_cast<std::size_t>(id)] = 1;
    }
    for (int id = 0; id < n; id += 3) {  // moved
      boxes[static_cast<std::size_t>(id)] = random_box(id);
      index.put(boxes[static_cast<std::size_t>(id)]);
    }
    for (int id = 1; id < n; id += 5) {  // dropped
      index.drop(id);
      present[static_cast<std::size_t>(id)] = 0;
    }
    for (int q = 0; q < 200; ++q) {
      const double x = 100.0 - 0.2 * span + 1.4 * span * unit(g);
      const double y = 20.0 - 0.2 * span + 1.4 * 0.6 * span * unit(g);
      const double w = q % 4 == 0 ? 0.0 : cell * 2.0 * unit(g) * unit(g);
      std::set<int> visited;
      index.each_meeting(x, x + w, y, y + w, [&](const LongReach& e) {
        EXPECT_TRUE(present[static_cast<std::size_t>(e.id)]) << "dropped box " << e.id;
        visited.insert(e.id);
      });
      for (int id = 0; id < n; ++id) {
        if (!present[static_cast<std::size_t>(id)]) continue;
        if (meets(boxes[static_cast<std::size_t>(id)], x, x + w, y, y + w)) {
          ASSERT_TRUE(visited.count(id)) << "trial " << trial << " query " << q << " box " << id;
        }
      }
    }
  }
}

}  // namespace
}  // namespace rainobj
