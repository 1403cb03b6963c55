// Objects of long reach, by their reach-widened boxes, for finding those that can meet a box:
// identification's index of the objects whose ellipse reaches beyond a round object's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace rainobj {

// An object whose ellipse reaches beyond the round reach, as candidates_of tests it: the box of
// its indexed stations and the reach, widened against rounding.
struct LongReach {
  double min_x, max_x, min_y, max_y;
  double r, rr;
  int id;
};

// The objects of long reach by the cell of the lower corner of their reach-widened box, in
// one of a few levels of cells, each box in the finest level whose cells are as large as it
// (the coarsest cells of 16 round reaches); larger boxes sit in one list. A box of a level that
// meets a given box has its lower corner from a cell's size below the given box to its upper
// edge, and the levels keep the many small boxes early in a merge from crowding the cells of a
// search. The order in which boxes are visited does not matter: they only make a set of
// candidates.
class LongIndex {
 public:
  void reset(double x0, double x1, double y0, double y1, double cell, std::size_t objects) {
    const double w = std::max(x1 - x0, 0.0), t = std::max(y1 - y0, 0.0);
    // At most about this many cells per level, so that the finer levels stay linear in memory.
    const double budget = 4.0 * static_cast<double>(objects) + 4096.0;
    levels_.clear();
    for (int l = kLevels - 1; l >= 0; --l) {
      Level level;
      level.x0 = x0;
      level.y0 = y0;
      level.h = cell / static_cast<double>(1 << l);
      if ((w / level.h + 1.0) * (t / level.h + 1.0) > budget) continue;  // too fine here
      level.nx = 1 + static_cast<int>(std::min(w / level.h, 4096.0));
      level.ny = 1 + static_cast<int>(std::min(t / level.h, 4096.0));
      level.buckets.assign(static_cast<std::size_t>(level.nx) * static_cast<std::size_t>(level.ny),
                           {});
      levels_.push_back(std::move(level));
    }
    if (levels_.empty()) {
      // The coarsest level, as large as it needs to be.
      Level level;
      level.x0 = x0;
      level.y0 = y0;
      level.h = cell;
      level.nx = 1 + static_cast<int>(std::min(w / cell, 4096.0));
      level.ny = 1 + static_cast<int>(std::min(t / cell, 4096.0));
      level.buckets.assign(static_cast<std::size_t>(level.nx) * static_cast<std::size_t>(level.ny),
                           {});
      levels_.push_back(std::move(level));
    }
    large_.clear();
    at_.assign(objects, {-2, -1});
  }
  void put(const LongReach& e) {
    drop(e.id);
    const double w = (e.max_x + e.r) - (e.min_x - e.r), t = (e.max_y + e.r) - (e.min_y - e.r);
    std::vector<LongReach>* bucket = &large_;
    int where = -1;
    for (std::size_t l = 0; l < levels_.size(); ++l) {
      Level& level = levels_[l];
      if (w <= level.h && t <= level.h) {
        const int b = level.column(e.min_x - e.r) + level.nx * level.row(e.min_y - e.r);
        bucket = &level.buckets[static_cast<std::size_t>(b)];
        where = static_cast<int>(l) * kLevelStride + b;
        break;
      }
    }
    at_[static_cast<std::size_t>(e.id)] = {where, static_cast<int>(bucket->size())};
    bucket->push_back(e);
  }
  void drop(int id) {
    auto& [where, k] = at_[static_cast<std::size_t>(id)];
    if (where == -2) return;
    std::vector<LongReach>& bucket = bucket_at(where);
    bucket[static_cast<std::size_t>(k)] = bucket.back();
    at_[static_cast<std::size_t>(bucket.back().id)].second = k;
    bucket.pop_back();
    where = -2;
  }
  template <class F>
  void each_meeting(double min_x, double max_x, double min_y, double max_y, F&& f) const {
    for (const Level& level : levels_) {
      // A box that meets [min, max] has its lower corner between min - h and max; the margin
      // covers the rounding of the corners and of the cell numbers.
      const double m = 1.0e-6 * level.h + 1.0e-6;
      const int cx0 = level.column(min_x - level.h - m);
      const int cx1 = level.column(max_x + m);
      const int cy0 = level.row(min_y - level.h - m);
      const int cy1 = level.row(max_y + m);
      for (int cy = cy0; cy <= cy1; ++cy)
        for (int cx = cx0; cx <= cx1; ++cx)
          for (const LongReach& e : level.buckets[static_cast<std::size_t>(cx + level.nx * cy)])
            f(e);
    }
    for (const LongReach& e : large_) f(e);
  }

 private:
  static constexpr int kLevels = 3;
  static constexpr int kLevelStride = 1 << 25;  // 4096 x 4096 cells at most per level
  struct Level {
    double x0 = 0.0, y0 = 0.0, h = 1.0;
    int nx = 1, ny = 1;
    std::vector<std::vector<LongReach>> buckets;
    int index(double v, int n) const {
      if (!(v > 0.0)) return 0;  // NaN too
      if (!(v < static_cast<double>(n))) return n - 1;
      return static_cast<int>(v);
    }
    int column(double x) const { return index(std::floor((x - x0) / h), nx); }
    int row(double y) const { return index(std::floor((y - y0) / h), ny); }
  };
  std::vector<LongReach>& bucket_at(int where) {
    if (where < 0) return large_;
    return levels_[static_cast<std::size_t>(where / kLevelStride)]
        .buckets[static_cast<std::size_t>(where % kLevelStride)];
  }
  std::vector<Level> levels_;  // finest first
  std::vector<LongReach> large_;
  // (level * kLevelStride + bucket, place) of each object; -1 for the large list, -2 when none.
  std::vector<std::pair<int, int>> at_;
};

}  // namespace rainobj
