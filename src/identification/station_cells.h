// The indexed stations of an object by cell of identification's station grid, and the
// galloping searches over them.
//
// Invariant: an object's list is sorted by (cell, row), so that the stations of a run of cells
// sit side by side and a search for increasing cells only moves forward.
#pragma once

#include <algorithm>
#include <cstddef>

namespace rainobj::identification {

struct KeyedStation {
  int key;      // grid cell
  int station;  // 0-based row
  float lon, lat;
  bool operator<(const KeyedStation& o) const {
    return key != o.key ? key < o.key : station < o.station;
  }
};

// The first entry from `from` on whose cell is at least `key` (entries sorted by cell). The
// searches below ask for increasing cells, so each one starts where the last one ended.
inline const KeyedStation* seek(const KeyedStation* from, const KeyedStation* end, int key) {
  if (from == end || from->key >= key) return from;
  const KeyedStation* lo = from;  // lo->key < key
  const KeyedStation* hi = end;
  for (std::ptrdiff_t step = 1; end - lo > step; step *= 2) {
    if (lo[step].key >= key) {
      hi = lo + step;
      break;
    }
    lo += step;
  }
  return std::partition_point(lo + 1, hi, [key](const KeyedStation& s) { return s.key < key; });
}

// The first entry of [begin, end) whose cell is at least `key`, galloping from `hint` in either
// direction: cheap when the answer lies near the hint, as for the next row of cells around a
// station.
inline const KeyedStation* seek_near(const KeyedStation* hint, const KeyedStation* begin,
                                     const KeyedStation* end, int key) {
  if (hint != end && hint->key < key) return seek(hint, end, key);
  const auto below = [key](const KeyedStation& s) { return s.key < key; };
  const KeyedStation* hi = hint;  // the answer is at or before hi
  for (std::ptrdiff_t step = 1; hi - begin >= step; step *= 2) {
    const KeyedStation* probe = hi - step;
    if (probe->key < key) return std::partition_point(probe + 1, hi, below);
    hi = probe;
  }
  return std::partition_point(begin, hi, below);
}

}  // namespace rainobj::identification
