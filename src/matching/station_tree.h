// The stations of one large object in a tree of boxes, for counting the stations whose ellipse
// test accepts a point without testing each of thousands in a dense network.
#pragma once

#include <span>
#include <vector>

#include "common/part_runner.h"
#include "geometry/shape.h"

namespace rainobj::matching {

// Marks stay set between calls of mark_covered (a union of points hits a station once) until
// clear(). Stations with a non-finite coordinate are left out: with a finite r2 and a finite
// ellipse they never pass the test.
class StationTree {
 public:
  // With `parts` of several threads, a large tree is made in parts (the same tree).
  explicit StationTree(std::span<const float> points, PartRunner* parts = nullptr);

  // Marks every unmarked station k with inside_ellipse(e, r2, lon_k - x, lat_k - y) and returns
  // how many it marked. `reach` bounds the distance of any accepted displacement (ellipse_reach).
  // A box whose every point passes the test (or none does) by a margin far above the rounding
  // of the float test is decided whole, so the count equals that of testing every station.
  int mark_covered(const ObjectEllipse& e, float r2, double reach, float x, float y);

  // mark_covered for every point of `points` (lon, lat pairs) in turn; returns the stations it
  // marked. With `parts` of several threads the subtrees below a few levels are parts of their
  // own, each meeting every point: they hold disjoint stations, so the count and the marks are
  // those of the calls one after the other.
  long mark_covered_by_all(const ObjectEllipse& e, float r2, double reach,
                           std::span<const float> points, PartRunner* parts);

  // Appends the stations marked since the last clear(), as indices into the points the tree
  // was made of, in no particular order.
  void append_marked(std::vector<int>& out) const;

  // Unmarks every station, in time proportional to what was marked.
  void clear();

  // Boxes and stations looked at by the calls of mark_covered so far, for judging whether the
  // tree pays: a box costs about as much as four stations.
  std::size_t work() const { return trace_.work; }

 private:
  struct Node {
    float lo_x, hi_x, lo_y, hi_y;
    int begin, end;  // its stations: lon_, lat_ [begin, end)
    int left;        // -1 for a leaf; the right child is left + 1
  };
  struct Query;
  // What visits changed and looked at, kept apart by each part.
  struct Trace {
    std::vector<int> nodes, stations;
    std::size_t work = 0;
  };
  static Query query(const ObjectEllipse& e, float r2, double reach, float x, float y);
  void build(int n, PartRunner* parts);
  int visit(int node, const Query& q, Trace& trace);

  std::vector<float> lon_, lat_;  // by tree order
  std::vector<int> index_;        // by tree order: the station's index in the points
  std::vector<Node> nodes_;
  std::vector<int> hits_;     // marked stations under each node
  std::vector<char> marked_;  // by tree order
  Trace trace_;
};

}  // namespace rainobj::matching
