// The matchers against the literal oracle on seeded random cases: small objects on a
// 0.25-degree lattice (so rates tie often), forecast objects made by splitting, joining and
// shifting observed ones (so groups win), objects that touch nothing, empty sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "literal/literal_matching.h"
#include "matching_fixture.h"
#include "obje_sta_mat/pair_matching.h"
#include "obje_sta_mat/single_stage_matching.h"

namespace rainobj {
namespace {

using Objects = std::vector<std::vector<testing::Station>>;

// uniform takes both ends as possible results and needs hi >= lo. Multiples of 0.25 are exact in
// float at these coordinates, so equal spacings give exactly equal distances and ties are real,
// not rounding noise.
struct Gen {
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  int uniform(int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }
  float lattice(float origin, int steps) { return origin + 0.25f * static_cast<float>(uniform(0, steps)); }

  // Offsets are drawn independently for each station, so two stations of one object may share a
  // position.
  std::vector<testing::Station> blob(float lon, float lat, int n, int spread) {
    std::vector<testing::Station> s;
    for (int k = 0; k < n; ++k) {
      s.push_back({lon + 0.25f * static_cast<float>(uniform(-spread, spread)),
                   lat + 0.25f * static_cast<float>(uniform(-spread, spread))});
    }
    return s;
  }
};

struct Case {
  Objects ob;
  Objects ec;
  float min_rate;
  float radius;
};

// Some indices force an empty side: multiples of 17 have no observed objects, and indices with
// remainder 5 modulo 19 have no forecast objects. Over 320 cases that is 19 + 17 with index 119 in
// both, so at least 35 cases have an empty side whatever the generator draws.
Case make_case(Gen& g, int index) {
  Case c;
  const int width = g.uniform(16, 48);  // lattice steps of the domain
  const int n_ob = index % 17 == 0 ? 0 : g.uniform(1, 10);
  for (int k = 0; k < n_ob; ++k) {
    // About one object in five is large, with 5 to 9 stations; the others have 1 to 4.
    const int n = g.uniform(0, 4) == 0 ? g.uniform(5, 9) : g.uniform(1, 4);
    c.ob.push_back(g.blob(g.lattice(100.0f, width), g.lattice(25.0f, width), n, g.uniform(1, 6)));
  }
  if (index % 19 != 5) {
    for (const auto& o : c.ob) {
      // The second factor is 0 or 1, so about half the shifts are switched off before the first
      // draw counts, and many forecast objects keep their observed coordinate exactly.
      const float shift_lon = 0.25f * static_cast<float>(g.uniform(-2, 2) * (g.uniform(0, 1)));
      const float shift_lat = 0.25f * static_cast<float>(g.uniform(-2, 2) * (g.uniform(0, 1)));
      std::vector<testing::Station> moved;
      for (auto s : o) moved.push_back({s.lon + shift_lon, s.lat + shift_lat});
      // Values 3 to 5 give a plain shifted copy. So do 1 for a single station, which cannot be
      // split, and 2 while there is no forecast object to join.
      const int how = g.uniform(0, 5);
      if (how == 0) continue;                       // no counterpart
      if (how == 1 && moved.size() >= 2) {          // split in two along the row order
        // The cut lies between 1 and size - 1, so neither part is empty.
        const auto cut = moved.begin() + g.uniform(1, static_cast<int>(moved.size()) - 1);
        c.ec.emplace_back(moved.begin(), cut);
        c.ec.emplace_back(cut, moved.end());
      } else if (how == 2 && !c.ec.empty()) {       // joined to the previous forecast object
        c.ec.back().insert(c.ec.back().end(), moved.begin(), moved.end());
      } else {
        c.ec.push_back(moved);
      }
    }
    // These objects are drawn without regard to the observed ones, and also when there are none,
    // which gives cases with only a forecast side.
    const int extra = g.uniform(0, 3);
    for (int k = 0; k < extra; ++k) {
      c.ec.push_back(g.blob(g.lattice(100.0f, width), g.lattice(25.0f, width), g.uniform(1, 4), 3));
    }
    // Without the shuffle, forecast objects would stand in the order of their observed sources,
    // and a matcher that favoured equal positions could go unnoticed.
    std::shuffle(c.ec.begin(), c.ec.end(), g.rng);
  }
  const float rates[] = {0.3f, 0.3f, 0.3f, 0.5f, 0.1f, 0.0f};
  c.min_rate = rates[g.uniform(0, 5)];
  c.radius = g.uniform(0, 4) == 0 ? 1.0f : 2.0f;
  return c;
}

// The start value -3 cannot be a number of pairs, so a test can tell an npair that was never
// written from a result of 0.
struct Outcome {
  testing::Grouped ob, ec;
  int npair = -3;
};

// The matcher changes its tables and counts in place, so each run builds its own from the case;
// the fast and the literal matcher therefore start from equal input.
template <class Matcher>
Outcome run(const Case& c, Matcher matcher) {
  Outcome r{testing::grouped(c.ob), testing::grouped(c.ec, 1000.0f)};
  matcher(c.min_rate, c.radius, r.npair, r.ob.nobj, r.ob.nrow, r.ob.table, r.ec.nobj, r.ec.nrow,
          r.ec.table);
  return r;
}

// Sorting makes the comparison independent of row order, and a number of 0 in place of the real
// one makes it independent of renumbering. What remains shows whether a row was lost, doubled or
// altered.
std::vector<std::array<float, 5>> sorted_rows(const testing::Grouped& g, bool with_number) {
  std::vector<std::array<float, 5>> rows;
  for (int r = 1; r <= g.nrow; ++r) {
    rows.push_back({g.table.station_id(r), g.table.lon(r), g.table.lat(r),
                    with_number ? g.table.object_no(r) : 0.0f, g.table.value(r)});
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Rows grouped by ascending object number 1..nobj, every number present.
bool grouped_ascending(const testing::Grouped& g) {
  float expected = 1.0f;
  for (int r = 1; r <= g.nrow; ++r) {
    const float n = g.table.object_no(r);
    // From one row to the next the number may stay or rise by one: 1, 1, 2, 3 passes, while 1, 3
    // or 2, 1 fails.
    if (n == expected + 1.0f) expected = n;
    else if (n != expected) return false;
  }
  // The last number must equal nobj, so a count of 4 over rows that end at 3 fails.
  return g.nrow == 0 || expected == static_cast<float>(g.nobj);
}

int rows_numbered(const testing::Grouped& g, int k) {
  int count = 0;
  for (int r = 1; r <= g.nrow; ++r) count += g.table.object_no(r) == static_cast<float>(k);
  return count;
}

// Each case checks bit equality with the literal matcher first, then properties that hold without
// it, so a mistake shared by both can still show.
TEST(MatchingDifferential, PairMatchingEqualsTheLiteralAlgorithm) {
  Gen g(20240722);
  int pairs = 0, merges = 0, empty = 0;
  for (int index = 0; index < 320; ++index) {
    const Case c = make_case(g, index);
    SCOPED_TRACE(::testing::Message() << "case " << index);
    const Outcome fast = run(c, OB_MAT2);
    const Outcome slow = run(c, literal::OB_MAT2);
    ASSERT_EQ(fast.npair, slow.npair);
    ASSERT_EQ(fast.ob.nobj, slow.ob.nobj);
    ASSERT_EQ(fast.ec.nobj, slow.ec.nobj);
    ASSERT_TRUE(testing::same_bits(fast.ob.table, slow.ob.table));
    ASSERT_TRUE(testing::same_bits(fast.ec.table, slow.ec.table));

    const testing::Grouped ob_in = testing::grouped(c.ob), ec_in = testing::grouped(c.ec, 1000.0f);
    EXPECT_EQ(sorted_rows(fast.ob, false), sorted_rows(ob_in, false)) << "observed rows kept";
    EXPECT_EQ(sorted_rows(fast.ec, false), sorted_rows(ec_in, false)) << "forecast rows kept";
    if (ob_in.nobj == 0 || ec_in.nobj == 0) {
      EXPECT_EQ(fast.npair, -3) << "npair untouched";
      EXPECT_TRUE(testing::same_bits(fast.ob.table, ob_in.table));
      EXPECT_TRUE(testing::same_bits(fast.ec.table, ec_in.table));
      ++empty;
      continue;
    }
    EXPECT_TRUE(grouped_ascending(fast.ob));
    EXPECT_TRUE(grouped_ascending(fast.ec));
    // One more than all observed rows, so the first pair meets the size limit whatever its size.
    int previous_size = ob_in.nrow + 1;
    for (int k = 1; k <= fast.npair; ++k) {
      const int size = rows_numbered(fast.ob, k);
      EXPECT_GT(size, 0) << "pair " << k;
      EXPECT_GT(rows_numbered(fast.ec, k), 0) << "pair " << k;
      EXPECT_LE(size, previous_size) << "pairs by observed size";
      previous_size = size;
    }
    // Joining g objects into one lowers nobj by g - 1, so the drop on both sides measures the
    // merging: three forecast objects in one pair add 2.
    pairs += fast.npair;
    merges += (ob_in.nobj - fast.ob.nobj) + (ec_in.nobj - fast.ec.nobj);
  }
  // The cases must exercise what they are for.
  EXPECT_GT(pairs, 300);
  EXPECT_GT(merges, 30);
  EXPECT_GT(empty, 10);
}

TEST(MatchingDifferential, SingleStageMatchingEqualsTheLiteralAlgorithm) {
  Gen g(7);
  int matched_groups_of_two_or_more = 0;
  for (int index = 0; index < 320; ++index) {
    const Case c = make_case(g, index);
    SCOPED_TRACE(::testing::Message() << "case " << index);
    const Outcome fast = run(c, OB_MAT1);
    const Outcome slow = run(c, literal::OB_MAT1);
    ASSERT_EQ(fast.npair, slow.npair);
    ASSERT_EQ(fast.ob.nobj, slow.ob.nobj);
    ASSERT_EQ(fast.ec.nobj, slow.ec.nobj);
    ASSERT_TRUE(testing::same_bits(fast.ob.table, slow.ob.table));
    ASSERT_TRUE(testing::same_bits(fast.ec.table, slow.ec.table));
    const testing::Grouped ec_in = testing::grouped(c.ec, 1000.0f);
    EXPECT_EQ(sorted_rows(fast.ec, false), sorted_rows(ec_in, false));
    if (!c.ob.empty() && !c.ec.empty()) {
      // The drop in nobj is taken as the number of matched forecast objects, and numbers counts
      // the observed numbers found among forecast rows. With 3 matched objects on 2 numbers, some
      // observed object must have taken at least two. A case adds at most 1, however many such
      // groups it has.
      int matched = ec_in.nobj - fast.ec.nobj;
      int numbers = 0;
      for (int k = 1; k <= fast.ob.nobj; ++k) numbers += rows_numbered(fast.ec, k) > 0;
      matched_groups_of_two_or_more += matched > numbers;
    }
  }
  EXPECT_GT(matched_groups_of_two_or_more, 5);
}

}  // namespace
}  // namespace rainobj
