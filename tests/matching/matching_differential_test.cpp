// The matchers against the literal oracle on seeded random cases: small objects on a
// 0.25-degree lattice (so rates tie often), forecast objects made by splitting, joining and
// shifting observed ones (so groups win), objects that touch nothing, empty sides; scattered
// cells with exact copies (rates of 1.0, tied); generated cases identified as the run does it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "geometry/coverage.h"
#include "identification/object_identification.h"
#include "literal/literal_matching.h"
#include "matching/match_geometry.h"
#include "matching/pair_matching.h"
#include "matching/single_stage_matching.h"
#include "matching/station_tree.h"
#include "previous/previous_group_rates.h"
#include "previous/previous_matching.h"
#include "run/case_threads.h"
#include "sample_generator/sample_generator.h"
#include "support/matching_fixture.h"

namespace rainobj {
namespace {

using Objects = std::vector<std::vector<testing::Station>>;

struct Gen {
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  int uniform(int lo, int hi) {
    return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1));
  }
  float lattice(float origin, int steps) {
    return origin + 0.25f * static_cast<float>(uniform(0, steps));
  }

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

Case make_case(Gen& g, int index) {
  Case c;
  const int width = g.uniform(16, 48);  // lattice steps of the domain
  const int n_ob = index % 17 == 0 ? 0 : g.uniform(1, 10);
  for (int k = 0; k < n_ob; ++k) {
    const int n = g.uniform(0, 4) == 0 ? g.uniform(5, 9) : g.uniform(1, 4);
    c.ob.push_back(g.blob(g.lattice(100.0f, width), g.lattice(25.0f, width), n, g.uniform(1, 6)));
  }
  if (index % 19 != 5) {
    for (const auto& o : c.ob) {
      const float shift_lon = 0.25f * static_cast<float>(g.uniform(-2, 2) * (g.uniform(0, 1)));
      const float shift_lat = 0.25f * static_cast<float>(g.uniform(-2, 2) * (g.uniform(0, 1)));
      std::vector<testing::Station> moved;
      for (auto s : o) moved.push_back({s.lon + shift_lon, s.lat + shift_lat});
      const int how = g.uniform(0, 5);
      if (how == 0) continue;               // no counterpart
      if (how == 1 && moved.size() >= 2) {  // split in two along the row order
        const auto cut = moved.begin() + g.uniform(1, static_cast<int>(moved.size()) - 1);
        c.ec.emplace_back(moved.begin(), cut);
        c.ec.emplace_back(cut, moved.end());
      } else if (how == 2 && !c.ec.empty()) {  // joined to the previous forecast object
        c.ec.back().insert(c.ec.back().end(), moved.begin(), moved.end());
      } else {
        c.ec.push_back(moved);
      }
    }
    const int extra = g.uniform(0, 3);
    for (int k = 0; k < extra; ++k) {
      c.ec.push_back(g.blob(g.lattice(100.0f, width), g.lattice(25.0f, width), g.uniform(1, 4), 3));
    }
    std::shuffle(c.ec.begin(), c.ec.end(), g.rng);
  }
  const float rates[] = {0.3f, 0.3f, 0.3f, 0.5f, 0.1f, 0.0f};
  c.min_rate = rates[g.uniform(0, 5)];
  c.radius = g.uniform(0, 4) == 0 ? 1.0f : 2.0f;
  return c;
}

struct Outcome {
  testing::Grouped ob, ec;
  int npair = -3;
};

template <class Matcher>
Outcome run(const testing::Grouped& ob, const testing::Grouped& ec, float min_rate, float radius,
            Matcher matcher) {
  Outcome r{ob, ec};
  matcher(min_rate, radius, r.npair, r.ob.nobj, r.ob.nrow, r.ob.table, r.ec.nobj, r.ec.nrow,
          r.ec.table);
  return r;
}

template <class Matcher>
Outcome run(const Case& c, Matcher matcher) {
  return run(testing::grouped(c.ob), testing::grouped(c.ec, 1000.0f), c.min_rate, c.radius,
             matcher);
}

::testing::AssertionResult same_outcome(const Outcome& fast, const Outcome& slow) {
  if (fast.npair != slow.npair || fast.ob.nobj != slow.ob.nobj || fast.ec.nobj != slow.ec.nobj) {
    return ::testing::AssertionFailure()
           << "npair, nobj_ob, nobj_ec " << fast.npair << ", " << fast.ob.nobj << ", "
           << fast.ec.nobj << " instead of " << slow.npair << ", " << slow.ob.nobj << ", "
           << slow.ec.nobj;
  }
  if (!testing::same_bits(fast.ob.table, slow.ob.table)) {
    return ::testing::AssertionFailure() << "observed tables differ";
  }
  if (!testing::same_bits(fast.ec.table, slow.ec.table)) {
    return ::testing::AssertionFailure() << "forecast tables differ";
  }
  return ::testing::AssertionSuccess();
}

// Scattered convective cells as the generated scattered cases have them: objects of one to
// three stations about 2.5 degrees apart, their forecast cells exact copies (rate 1.0), two
// copies (two partners tied at 1.0), shifted, split or missing, and false alarms between them.
// A partner tied at 1.0 is often paired with another object first, so these cases check that
// group rates follow the partners that are left.
Case make_cells(Gen& g) {
  Case c;
  const int nx = g.uniform(3, 7);
  const int ny = g.uniform(3, 5);
  for (int x = 0; x < nx; ++x) {
    for (int y = 0; y < ny; ++y) {
      const float lon = 100.0f + 2.5f * static_cast<float>(x) + g.lattice(-0.25f, 2);
      const float lat = 25.0f + 2.5f * static_cast<float>(y) + g.lattice(-0.25f, 2);
      if (g.uniform(0, 5) == 0) {
        c.ec.push_back(g.blob(lon, lat, g.uniform(1, 2), 1));
        continue;
      }
      const std::vector<testing::Station> cell = g.blob(lon, lat, g.uniform(1, 3), 2);
      c.ob.push_back(cell);
      const int how = g.uniform(0, 5);
      if (how == 0) continue;
      if (how == 1) {
        c.ec.push_back(cell);
        c.ec.push_back(cell);
      } else if (how == 2) {
        std::vector<testing::Station> moved;
        for (auto s : cell) moved.push_back({s.lon + 0.5f, s.lat - 0.25f});
        c.ec.push_back(moved);
      } else if (how == 3 && cell.size() >= 2) {
        c.ec.emplace_back(cell.begin(), cell.begin() + 1);
        c.ec.emplace_back(cell.begin() + 1, cell.end());
      } else {
        c.ec.push_back(cell);
      }
    }
  }
  // Identification numbers objects by size; equal sizes come in no particular order.
  std::shuffle(c.ob.begin(), c.ob.end(), g.rng);
  std::shuffle(c.ec.begin(), c.ec.end(), g.rng);
  c.min_rate = 0.3f;
  c.radius = 2.0f;
  return c;
}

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
    if (n == expected + 1.0f)
      expected = n;
    else if (n != expected)
      return false;
  }
  return g.nrow == 0 || expected == static_cast<float>(g.nobj);
}

int rows_numbered(const testing::Grouped& g, int k) {
  int count = 0;
  for (int r = 1; r <= g.nrow; ++r) count += g.table.object_no(r) == static_cast<float>(k);
  return count;
}

TEST(MatchingDifferential, PairMatchingEqualsTheLiteralAlgorithm) {
  Gen g(20240722);
  int pairs = 0, merges = 0, empty = 0;
  for (int index = 0; index < 320; ++index) {
    const Case c = make_case(g, index);
    SCOPED_TRACE(::testing::Message() << "case " << index);
    const Outcome fast = run(c, OB_MAT2);
    const Outcome slow = run(c, literal::OB_MAT2);
    ASSERT_TRUE(same_outcome(fast, slow));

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
    int previous_size = ob_in.nrow + 1;
    for (int k = 1; k <= fast.npair; ++k) {
      const int size = rows_numbered(fast.ob, k);
      EXPECT_GT(size, 0) << "pair " << k;
      EXPECT_GT(rows_numbered(fast.ec, k), 0) << "pair " << k;
      EXPECT_LE(size, previous_size) << "pairs by observed size";
      previous_size = size;
    }
    pairs += fast.npair;
    merges += (ob_in.nobj - fast.ob.nobj) + (ec_in.nobj - fast.ec.nobj);
  }
  // The cases must exercise what they are for.
  EXPECT_GT(pairs, 300);
  EXPECT_GT(merges, 30);
  EXPECT_GT(empty, 10);
}

// Group rates must follow the partners a candidate has left, in their current rank order.
// Expected results by the algorithm's steps; the literal matcher must agree.
TEST(MatchingDifferential, GroupRatesFollowThePartnersLeft) {
  using Rows = std::vector<std::pair<float, float>>;
  struct Fixture {
    const char* what;
    Objects ob, ec;
    int npair, nobj_ob, nobj_ec;
    Rows ob_rows, ec_rows;  // (station_id, object_no)
  };
  // Observed A (100, 30), B (109, 30), (109, 36); forecast C = A's station, D (100.5, 30),
  // (106, 30). Rates A-C 1.0, A-D 2/3, B-D 1/4 (only D's ellipse, 4.0 long east-west, reaches B's
  // southern station). Pair 1 is A with C; then D's (mirrored: B's) only partner left covers it
  // at 0.25, below 0.3: no pair 2. Keeping the 2/3 of the group {A} for the group {B} makes one.
  const std::vector<testing::Station> a = {{100.0f, 30.0f}};
  const std::vector<testing::Station> b = {{109.0f, 30.0f}, {109.0f, 36.0f}};
  const std::vector<testing::Station> c = {{100.0f, 30.0f}};
  const std::vector<testing::Station> d = {{100.5f, 30.0f}, {106.0f, 30.0f}};
  const Rows one_two_two = {{1, 1}, {2, 2}, {3, 2}};
  const Rows one_two_two_ec = {{1001, 1}, {1002, 2}, {1003, 2}};
  // Observed X (102.5, 30), Y (99.5, 31), (100, 28.5); forecast objects 1..4 (103.5, 30.5),
  // (98.5, 31.5), (101.5, 29), (97.5, 32.5) + (101.5, 28). X covers 1 and 3 at 1.0, Y covers 2
  // and 3 at 2/3 (tied) and 4 at 0.75, so Y ranks 4, 2, 3. Pair 1 is X with 1; its merge puts
  // the others in X's rank order, 3 before 2, and Y now ranks 4, 3, 2: the group {4, 3} rates
  // 0.8 (the old {4, 2} 1.0), so the first 1.0 is Y with the group of all three; ordered by
  // observed size, that pair comes first and X with 1 second.
  const Fixture fixtures[] = {
      {"a forecast object's partner paired away",
       {a, b},
       {c, d},
       1,
       2,
       2,
       one_two_two,
       one_two_two_ec},
      {"an observed object's partner paired away",
       {c, d},
       {a, b},
       1,
       2,
       2,
       one_two_two,
       one_two_two_ec},
      {"tied partners reordered by a merge",
       {{{102.5f, 30.0f}}, {{99.5f, 31.0f}, {100.0f, 28.5f}}},
       {{{103.5f, 30.5f}}, {{98.5f, 31.5f}}, {{101.5f, 29.0f}}, {{97.5f, 32.5f}, {101.5f, 28.0f}}},
       2,
       2,
       2,
       {{2, 1}, {3, 1}, {1, 2}},
       {{1004, 1}, {1005, 1}, {1003, 1}, {1002, 1}, {1001, 2}}},
  };
  for (const Fixture& f : fixtures) {
    SCOPED_TRACE(f.what);
    const testing::Grouped ob = testing::grouped(f.ob), ec = testing::grouped(f.ec, 1000.0f);
    const Outcome fast = run(ob, ec, 0.3f, 2.0f, OB_MAT2);
    EXPECT_EQ(fast.npair, f.npair);
    EXPECT_EQ(fast.ob.nobj, f.nobj_ob);
    EXPECT_EQ(fast.ec.nobj, f.nobj_ec);
    EXPECT_EQ(testing::ids_and_numbers(fast.ob.table, fast.ob.nrow), f.ob_rows);
    EXPECT_EQ(testing::ids_and_numbers(fast.ec.table, fast.ec.nrow), f.ec_rows);
    EXPECT_TRUE(same_outcome(fast, run(ob, ec, 0.3f, 2.0f, literal::OB_MAT2)));
  }
}

TEST(MatchingDifferential, PairMatchingEqualsTheLiteralAlgorithmOnScatteredCells) {
  Gen g(20240723);
  int pairs = 0, unmatched_ec = 0;
  for (int index = 0; index < 60; ++index) {
    const Case c = make_cells(g);
    SCOPED_TRACE(::testing::Message() << "case " << index);
    const Outcome fast = run(c, OB_MAT2);
    ASSERT_TRUE(same_outcome(fast, run(c, literal::OB_MAT2)));
    pairs += fast.npair;
    unmatched_ec += fast.ec.nobj - fast.npair;
  }
  // The cases must exercise what they are for: many pairs, and twins and false alarms left.
  EXPECT_GT(pairs, 600);
  EXPECT_GT(unmatched_ec, 200);
}

// Generated cases identified as the run identifies them (merge rates 0.3 and 0.2, radius 2.0),
// as the matching benchmark builds them: a big event and three sets of scattered cells.
TEST(MatchingDifferential, PairMatchingEqualsTheLiteralAlgorithmOnGeneratedCases) {
  struct Generated {
    sample::RainPattern pattern;
    std::uint32_t seed;
    int kept_target;
  };
  const Generated cases[] = {{sample::RainPattern::events, 3, 300},
                             {sample::RainPattern::scattered, 1, 400},
                             {sample::RainPattern::scattered, 2, 400},
                             {sample::RainPattern::scattered, 5, 400}};
  for (const Generated& gc : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << gc.seed);
    sample::CaseOptions options;
    options.seed = gc.seed;
    options.kept_target = gc.kept_target;
    options.pattern = gc.pattern;
    const sample::Case generated = sample::generate_case(options);
    const float threshold = 50.0f, radius = 2.0f, rate_ob = 0.3f, rate_ec = 0.2f;
    testing::Grouped ob, ec;
    ob.table = sample::kept_table(generated.observed, threshold, ob.nrow);
    ec.table = sample::kept_table(generated.forecast, threshold, ec.nrow);
    OBJE_STA_COM(rate_ob, radius, ob.nobj, ob.nrow, ob.table);
    OBJE_STA_COM(rate_ec, radius, ec.nobj, ec.nrow, ec.table);
    const Outcome fast = run(ob, ec, 0.3f, radius, OB_MAT2);
    EXPECT_GT(fast.npair, 0);
    EXPECT_TRUE(same_outcome(fast, run(ob, ec, 0.3f, radius, literal::OB_MAT2)));
  }
}

TEST(MatchingDifferential, SingleStageMatchingEqualsTheLiteralAlgorithm) {
  Gen g(7);
  int matched_groups_of_two_or_more = 0;
  for (int index = 0; index < 320; ++index) {
    const Case c = make_case(g, index);
    SCOPED_TRACE(::testing::Message() << "case " << index);
    const Outcome fast = run(c, OB_MAT1);
    const Outcome slow = run(c, literal::OB_MAT1);
    ASSERT_TRUE(same_outcome(fast, slow));
    const testing::Grouped ec_in = testing::grouped(c.ec, 1000.0f);
    EXPECT_EQ(sorted_rows(fast.ec, false), sorted_rows(ec_in, false));
    if (!c.ob.empty() && !c.ec.empty()) {
      int matched = ec_in.nobj - fast.ec.nobj;
      int numbers = 0;
      for (int k = 1; k <= fast.ob.nobj; ++k) numbers += rows_numbered(fast.ec, k) > 0;
      matched_groups_of_two_or_more += matched > numbers;
    }
  }
  EXPECT_GT(matched_groups_of_two_or_more, 5);
}

// ---- The indexed coverage rate and the group choice that counts only the groups that can win,
// against the plain scans, on large objects met by small ones: blobs, lines and coincident
// stations, overlapping, touching and apart, with a non-finite station now and then.

StationTable table_of(const std::vector<testing::Station>& stations) {
  StationTable t(static_cast<int>(stations.size()));
  for (std::size_t k = 0; k < stations.size(); ++k) {
    const int r = static_cast<int>(k) + 1;
    t.lon(r) = stations[k].lon;
    t.lat(r) = stations[k].lat;
  }
  return t;
}

std::vector<testing::Station> shape_of(std::mt19937& rng, int kind, float lon, float lat, int n) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<testing::Station> s;
  for (int k = 0; k < n; ++k) {
    switch (kind) {
      case 0: s.push_back({lon + 4.0f * unit(rng), lat + 3.0f * unit(rng)}); break;
      case 1:
        s.push_back({lon + 0.02f * static_cast<float>(k), lat + 0.01f * static_cast<float>(k)});
        break;
      default:  // few distinct positions, many coincident stations
        s.push_back({lon + 0.5f * static_cast<float>(rng() % 4),
                     lat + 0.5f * static_cast<float>(rng() % 3)});
    }
  }
  return s;
}

// The stations of `own` (1-based rows of its points) with a station of `other` inside own's
// ellipse, the displacement taken a minus b; as 0-based indices, ascending.
std::vector<int> stations_hit(const matching::ObjectGeometry& own, bool own_is_a,
                              const matching::ObjectGeometry& other, float r2) {
  std::vector<int> hit;
  for (int k = 0; k < own.n; ++k)
    for (int t = 0; t < other.n; ++t) {
      const float dx = own.points[2 * static_cast<std::size_t>(k)] -
                       other.points[2 * static_cast<std::size_t>(t)];
      const float dy = own.points[2 * static_cast<std::size_t>(k) + 1] -
                       other.points[2 * static_cast<std::size_t>(t) + 1];
      if (inside_ellipse(own.ellipse, r2, own_is_a ? dx : -dx, own_is_a ? dy : -dy)) {
        hit.push_back(k);
        break;
      }
    }
  return hit;
}

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The kept hits of a pair are the stations that the scans find hit, wherever they are known;
// they are known for each object of a finite reach.
::testing::AssertionResult hits_as_scanned(const matching::PairHits& hits,
                                           const matching::ObjectGeometry& a,
                                           const matching::ObjectGeometry& b, float r2) {
  if (std::isfinite(a.reach) && !hits.a_known)
    return ::testing::AssertionFailure() << "the hits of a are not kept";
  if (std::isfinite(b.reach) && !hits.b_known)
    return ::testing::AssertionFailure() << "the hits of b are not kept";
  if (hits.a_known && sorted(hits.a) != stations_hit(a, true, b, r2))
    return ::testing::AssertionFailure() << "the hits of a differ";
  if (hits.b_known && sorted(hits.b) != stations_hit(b, false, a, r2))
    return ::testing::AssertionFailure() << "the hits of b differ";
  return ::testing::AssertionSuccess();
}

TEST(MatchingDifferential, IndexedCoverAndGroupChoiceEqualTheScans) {
  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<char> hit;
  matching::GroupScratch scratch;
  previous::GroupScratch scan_scratch;  // the scans: counted by code of their own
  for (int trial = 0; trial < 90; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    const float radius = trial % 3 == 0 ? 0.5f : 2.0f;
    const float r2 = radius * radius;
    const auto large_stations =
        shape_of(rng, trial % 3, 100.0f, 30.0f, 65 + static_cast<int>(rng() % 300));
    const StationTable large_table = table_of(large_stations);
    const auto large = matching::make_geometry(radius, large_table.rows(1, large_table.capacity()));
    ASSERT_TRUE(matching::cells_usable(large));
    const matching::PointCells cells(large.points, large.box, 0.25 * large.reach);
    matching::StationTree large_tree(large.points);
    // Small objects from inside the large one to well beyond its reach.
    std::vector<StationTable> small_tables;
    for (int k = 0; k < 24; ++k) {
      auto st =
          shape_of(rng, static_cast<int>(rng() % 3), 96.0f + 12.0f * unit(rng),
                   27.0f + 9.0f * unit(rng), 1 + static_cast<int>(rng() % (k % 4 == 0 ? 70 : 3)));
      if (k % 7 == 3) st[0].lon = std::numeric_limits<float>::quiet_NaN();
      small_tables.push_back(table_of(st));
    }
    std::vector<matching::ObjectGeometry> smalls;
    // The large object's stations that each small one hits, as the indexed covers kept them,
    // with the large object as a and as b.
    std::vector<std::vector<int>> kept_as_a, kept_as_b;
    for (const StationTable& t : small_tables) {
      const auto g = matching::make_geometry(radius, t.rows(1, t.capacity()));
      smalls.push_back(g);
      float want_ab = 0.0f, want_ba = 0.0f;
      RATE_COVER(radius, large.n, g.n, large_table.rows(1, large.n), t.rows(1, g.n), want_ab);
      RATE_COVER(radius, g.n, large.n, t.rows(1, g.n), large_table.rows(1, large.n), want_ba);
      matching::PairHits hits_ab, hits_ba, tree_hits_ab, tree_hits_ba;
      const float got_ab =
          matching::pair_cover_indexed(r2, large, g, true, cells, hit, nullptr, nullptr, &hits_ab);
      const float got_ba =
          matching::pair_cover_indexed(r2, g, large, false, cells, hit, nullptr, nullptr, &hits_ba);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got_ab), std::bit_cast<std::uint32_t>(want_ab));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got_ba), std::bit_cast<std::uint32_t>(want_ba));
      const float tree_ab = matching::pair_cover_indexed(r2, large, g, true, cells, hit,
                                                         &large_tree, nullptr, &tree_hits_ab);
      const float tree_ba = matching::pair_cover_indexed(r2, g, large, false, cells, hit,
                                                         &large_tree, nullptr, &tree_hits_ba);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(tree_ab), std::bit_cast<std::uint32_t>(want_ab));
      ASSERT_EQ(std::bit_cast<std::uint32_t>(tree_ba), std::bit_cast<std::uint32_t>(want_ba));
      ASSERT_TRUE(hits_as_scanned(hits_ab, large, g, r2));
      ASSERT_TRUE(hits_as_scanned(tree_hits_ab, large, g, r2));
      ASSERT_TRUE(hits_as_scanned(hits_ba, g, large, r2));
      ASSERT_TRUE(hits_as_scanned(tree_hits_ba, g, large, r2));
      ASSERT_TRUE(hits_ba.b_known && tree_hits_ba.b_known);
      kept_as_a.push_back(tree_hits_ab.a);
      kept_as_b.push_back(hits_ba.b);
    }
    // The large object fixed, the small ones as members (in this order), on either side; and a
    // second choice that keeps the rates of the first half.
    std::vector<const matching::ObjectGeometry*> members;
    for (const auto& g : smalls) members.push_back(&g);
    for (const bool fixed_is_a : {true, false}) {
      std::vector<float> scan(members.size());
      previous::group_rates(radius, large, fixed_is_a, members, 0, scan, scan_scratch);
      matching::GroupBest want;
      for (std::size_t k = 0; k < scan.size(); ++k)
        if (scan[k] > want.rate) want = {scan[k], static_cast<int>(k)};
      std::vector<float> rates;
      // Without help, with the large object's hits counted in its tree, and taken from the
      // hits kept by the covers (its cells given).
      matching::UnionHelp tree_help, kept_help;
      tree_help.fixed_tree = &large_tree;
      std::vector<const std::vector<int>*> kept;
      for (const auto& h : fixed_is_a ? kept_as_a : kept_as_b) kept.push_back(&h);
      kept_help.fixed_hits = kept;
      kept_help.fixed_cells = &cells;
      for (const matching::UnionHelp* help : {static_cast<const matching::UnionHelp*>(nullptr),
                                              static_cast<const matching::UnionHelp*>(&tree_help),
                                              static_cast<const matching::UnionHelp*>(&kept_help)})
        for (const std::size_t first : {std::size_t{0}, members.size() / 2}) {
          const matching::GroupBest got = matching::group_best(
              radius, large, fixed_is_a, members, scan[0], first, rates, scratch, help);
          EXPECT_EQ(got.last, want.last);
          EXPECT_EQ(std::bit_cast<std::uint32_t>(got.rate),
                    std::bit_cast<std::uint32_t>(want.rate));
          for (std::size_t k = 0; k < rates.size(); ++k)
            if (!std::isnan(rates[k])) {
              EXPECT_EQ(rates[k], scan[k]) << "group " << k;
            }
        }
    }
    // Each small object fixed, two large objects and a few small ones as members: the hits
    // found in the large members' cells, the union shapes kept across the fixed objects.
    const auto other_stations =
        shape_of(rng, (trial + 1) % 3, 101.0f + 3.0f * unit(rng), 29.0f + 3.0f * unit(rng), 80);
    const StationTable other_table = table_of(other_stations);
    const auto other = matching::make_geometry(radius, other_table.rows(1, other_table.capacity()));
    const matching::PointCells other_cells(other.points, other.box, 0.25 * other.reach);
    matching::StationTree other_tree(other.points);
    const std::vector<const matching::ObjectGeometry*> mixed = {&large,     &other,     &smalls[1],
                                                                &smalls[2], &smalls[4], &other};
    const std::vector<int> ids = {0, 1, 2, 3, 4, 1};
    std::map<std::vector<int>, ObjectEllipse> shapes;
    matching::UnionHelp help;
    help.ids = ids;
    help.cells = [&](int id) -> const matching::PointCells* {
      return id == 0 ? &cells : id == 1 ? &other_cells : nullptr;
    };
    help.shapes = &shapes;
    for (const auto& fixed : smalls) {
      // The union's hits in the large members' cells, then in their trees.
      const bool with_trees = (&fixed - smalls.data()) % 2 == 1;
      help.trees = [&](int id) -> matching::StationTree* {
        if (!with_trees) return nullptr;
        return id == 0 ? &large_tree : id == 1 ? &other_tree : nullptr;
      };
      for (const bool fixed_is_a : {true, false}) {
        std::vector<float> scan(mixed.size());
        previous::group_rates(radius, fixed, fixed_is_a, mixed, 0, scan, scan_scratch);
        matching::GroupBest want;
        for (std::size_t k = 0; k < scan.size(); ++k)
          if (scan[k] > want.rate) want = {scan[k], static_cast<int>(k)};
        std::vector<float> rates;
        const matching::GroupBest got = matching::group_best(radius, fixed, fixed_is_a, mixed,
                                                             scan[0], 0, rates, scratch, &help);
        EXPECT_EQ(got.last, want.last);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got.rate), std::bit_cast<std::uint32_t>(want.rate));
        for (std::size_t k = 0; k < rates.size(); ++k)
          if (!std::isnan(rates[k])) {
            EXPECT_EQ(rates[k], scan[k]) << "group " << k;
          }
      }
    }
  }
}

// ---- The layouts of large networks, identified as the run identifies them, then matched: at
// sizes the literal matcher can run, and larger against the previous fast matcher.

enum class Layout {
  isolated_shifted,
  copies_small_radius,
  line,
  long_line,
  lattice_ties,
  dense,
  dense_line,
  lattice_small_radius,
  wide_small_radius,
  non_finite,
  wide_area,
  lattice_at_radius
};

struct Sides {
  testing::Grouped ob, ec;
  float radius = 2.0f;
};

Sides layout_case(Layout layout, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  std::vector<testing::Station> ob, ec;
  Sides s;
  for (int k = 0; k < n; ++k) {
    const float gx = static_cast<float>(k % side), gy = static_cast<float>(k / side);
    switch (layout) {
      case Layout::isolated_shifted:  // every observed station paired with its shifted copy
        ob.push_back({70.0f + 2.5f * gx, 10.0f + 2.5f * gy});
        ec.push_back({70.25f + 2.5f * gx, 10.0f + 2.5f * gy});
        break;
      case Layout::copies_small_radius: {  // rates of 1.0 everywhere, tied
        const testing::Station st{110.0f + 3.0f * unit(rng), 30.0f + 3.0f * unit(rng)};
        ob.push_back(st);
        ec.push_back(st);
        s.radius = 0.05f;
        break;
      }
      case Layout::line:  // one observed object, as many single forecast stations
        ob.push_back(
            {80.0f + 0.01f * static_cast<float>(k), 20.0f + 0.005f * static_cast<float>(k)});
        ec.push_back(ob.back());
        break;
      case Layout::long_line:  // several observed objects, single forecast stations touching two
        ob.push_back(
            {80.0f + 0.6f * static_cast<float>(k), 20.0f + 0.5f * 0.6f * static_cast<float>(k)});
        ec.push_back({ob.back().lon + 0.01f, ob.back().lat});
        break;
      case Layout::lattice_ties:  // exact positions: equal rates and equal distances
        ob.push_back({100.0f + 1.5f * gx, 20.0f + 1.5f * gy});
        if (k % 3 != 0)
          ec.push_back({100.0f + 1.5f * gx + 0.5f * static_cast<float>(k % 2), 20.0f + 1.5f * gy});
        break;
      case Layout::dense:
        ob.push_back({110.0f + 3.0f * unit(rng), 30.0f + 3.0f * unit(rng)});
        ec.push_back({110.5f + 3.0f * unit(rng), 30.0f + 3.0f * unit(rng)});
        break;
      case Layout::dense_line: {  // 60 degrees long whatever n (several observed objects, n / 8
                                  // within the reach); both sides alike, every seventh station
                                  // twice at one point
        const float step = 60.0f / static_cast<float>(n);
        for (int twice = 0; twice < (k % 7 == 0 ? 2 : 1); ++twice) {
          ob.push_back(
              {80.0f + step * static_cast<float>(k), 20.0f + 0.5f * step * static_cast<float>(k)});
          ec.push_back(ob.back());
        }
        break;
      }
      case Layout::lattice_small_radius:  // both sides alike, neighbours about one radius apart,
                                          // every fourth station twice at one point
        for (int twice = 0; twice < (k % 4 == 0 ? 2 : 1); ++twice) {
          ob.push_back({110.0f + 0.05f * gx, 30.0f + 0.05f * gy});
          ec.push_back(ob.back());
        }
        s.radius = 0.05f;
        break;
      case Layout::non_finite: {  // half the observed stations, and a few forecast ones, with a
                                  // NaN or infinite coordinate: objects of their own
        const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity()};
        testing::Station st{100.0f + 12.0f * unit(rng), 25.0f + 8.0f * unit(rng)};
        if (k % 2 == 0) (k % 4 == 0 ? st.lon : st.lat) = bad[k % 3];
        ob.push_back(st);
        if (k % 3 == 0) {
          testing::Station f{100.5f + 12.0f * unit(rng), 25.0f + 8.0f * unit(rng)};
          if (k % 27 == 0) f.lat = bad[k % 2];
          ec.push_back(f);
        }
        break;
      }
      case Layout::wide_area:  // both sides random over 30 x 15 degrees: objects far wider
                               // than a station's reach
        ob.push_back({90.0f + 30.0f * unit(rng), 20.0f + 15.0f * unit(rng)});
        ec.push_back({90.0f + 30.0f * unit(rng), 20.0f + 15.0f * unit(rng)});
        break;
      case Layout::lattice_at_radius:  // both sides alike, next but one neighbours exactly one
                                       // radius apart, every fourth station twice at one point
        for (int twice = 0; twice < (k % 4 == 0 ? 2 : 1); ++twice) {
          ob.push_back({100.0f + 0.25f * gx, 20.0f + 0.25f * gy});
          ec.push_back({100.0f + 0.25f * gx, 20.0f + 0.25f * gy});
        }
        s.radius = 0.5f;
        break;
      case Layout::wide_small_radius: {  // both sides alike over 60 x 30 degrees, radius 0.05,
                                         // every fifth station twice at one point
        const testing::Station st{80.0f + 60.0f * unit(rng), 15.0f + 30.0f * unit(rng)};
        for (int twice = 0; twice < (k % 5 == 0 ? 2 : 1); ++twice) {
          ob.push_back(st);
          ec.push_back(st);
        }
        s.radius = 0.05f;
        break;
      }
    }
  }
  const auto identify = [&](const std::vector<testing::Station>& stations, float rate, float base) {
    testing::Grouped g = testing::grouped({stations}, base, 0);
    for (int r = 1; r <= g.nrow; ++r) g.table.object_no(r) = 0.0f;
    OBJE_STA_COM(rate, s.radius, g.nobj, g.nrow, g.table);
    return g;
  };
  // The line's forecast stays single stations (a merge rate no rate exceeds).
  s.ob = identify(ob, 0.3f, 0.0f);
  const bool singles =
      layout == Layout::line || layout == Layout::long_line || layout == Layout::dense_line;
  s.ec = identify(ec, singles ? 1.0f : 0.2f, 100000.0f);
  return s;
}

template <class Oracle>
void check_layout(Layout layout, int n, unsigned seed, Oracle oracle) {
  SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout) << " n " << n);
  const Sides s = layout_case(layout, n, seed);
  const Outcome fast = run(s.ob, s.ec, 0.3f, s.radius, OB_MAT2);
  EXPECT_GT(fast.npair, 0);
  if (layout == Layout::long_line || layout == Layout::dense_line) {
    EXPECT_GT(s.ob.nobj, 1);
  }
  EXPECT_TRUE(same_outcome(fast, run(s.ob, s.ec, 0.3f, s.radius, oracle)));
}

TEST(MatchingDifferential, LargeNetworkLayoutsEqualTheLiteralAlgorithm) {
  unsigned seed = 300;
  for (const Layout layout : {Layout::isolated_shifted, Layout::copies_small_radius, Layout::line,
                              Layout::long_line, Layout::lattice_ties, Layout::dense}) {
    check_layout(layout, 150, seed++, literal::OB_MAT2);
  }
  check_layout(Layout::dense_line, 300, seed++, literal::OB_MAT2);
  check_layout(Layout::line, 700, seed++, literal::OB_MAT2);  // hundreds within the reach
  check_layout(Layout::lattice_small_radius, 300, seed++, literal::OB_MAT2);
  check_layout(Layout::wide_small_radius, 150, seed++, literal::OB_MAT2);
  check_layout(Layout::non_finite, 300, seed++, literal::OB_MAT2);
}

// The single-stage matcher, a setting of the run, on the other families: scattered cells (ties
// at 1.0), generated cases identified as the run does it, and the large layouts.
TEST(MatchingDifferential, SingleStageMatchingEqualsTheLiteralAlgorithmOnEveryFamily) {
  Gen g(20240724);
  int matched = 0;
  const auto check = [&matched](const testing::Grouped& ob, const testing::Grouped& ec,
                                float radius) {
    const Outcome fast = run(ob, ec, 0.3f, radius, OB_MAT1);
    EXPECT_TRUE(same_outcome(fast, run(ob, ec, 0.3f, radius, literal::OB_MAT1)));
    matched += ec.nobj - fast.ec.nobj;
  };
  for (int index = 0; index < 60; ++index) {
    SCOPED_TRACE(::testing::Message() << "cells " << index);
    const Case c = make_cells(g);
    check(testing::grouped(c.ob), testing::grouped(c.ec, 1000.0f), c.radius);
  }
  for (const auto& [pattern, seed] : {std::pair{sample::RainPattern::events, 3u},
                                      {sample::RainPattern::scattered, 1u},
                                      {sample::RainPattern::scattered, 5u}}) {
    SCOPED_TRACE(::testing::Message() << "generated " << seed);
    sample::CaseOptions options;
    options.seed = seed;
    options.kept_target = 400;
    options.pattern = pattern;
    const sample::Case generated = sample::generate_case(options);
    testing::Grouped ob, ec;
    ob.table = sample::kept_table(generated.observed, 50.0f, ob.nrow);
    ec.table = sample::kept_table(generated.forecast, 50.0f, ec.nrow);
    OBJE_STA_COM(0.3f, 2.0f, ob.nobj, ob.nrow, ob.table);
    OBJE_STA_COM(0.2f, 2.0f, ec.nobj, ec.nrow, ec.table);
    check(ob, ec, 2.0f);
  }
  unsigned seed = 500;
  for (const Layout layout : {Layout::isolated_shifted, Layout::copies_small_radius, Layout::line,
                              Layout::lattice_ties, Layout::dense, Layout::non_finite}) {
    SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout));
    const Sides sides = layout_case(layout, 150, seed++);
    check(sides.ob, sides.ec, sides.radius);
  }
  EXPECT_GT(matched, 500);
}

TEST(MatchingDifferential, LargeNetworkLayoutsEqualThePreviousFastMatcher) {
  unsigned seed = 400;
  for (const Layout layout :
       {Layout::isolated_shifted, Layout::copies_small_radius, Layout::line, Layout::long_line,
        Layout::lattice_ties, Layout::dense, Layout::dense_line, Layout::lattice_small_radius,
        Layout::wide_small_radius, Layout::non_finite}) {
    const bool line =
        layout == Layout::line || layout == Layout::long_line || layout == Layout::dense_line;
    check_layout(layout, line ? 600 : 3000, seed++, previous::OB_MAT2);
  }
  check_layout(Layout::dense_line, 5000, seed++, previous::OB_MAT2);  // hundreds within the reach
}

// ---- Counts in parts: the case's pool of 1, 2 and 8 threads gives the bytes of one thread.

// A case's pool of `threads` threads, counting the runs of parts that reach it.
class CountedPool : public PartRunner {
 public:
  explicit CountedPool(int threads)
      : input_(with_threads(threads)), case_threads_(input_), pool_(case_threads_, threads - 1) {}
  int threads() const override { return pool_.threads(); }
  void run(int parts, const std::function<void(int)>& part) override {
    ++runs;
    pool_.run(parts, part);
  }
  int runs = 0;

 private:
  static CaseInput with_threads(int threads) {
    CaseInput input;
    input.threads = threads;
    return input;
  }
  CaseInput input_;
  CaseThreads case_threads_;
  PartPool pool_;
};

// Large objects of both sides: dense areas (their stations by cell), dense lines (by tree),
// a lattice one radius apart with coincident stations (equal distances at the radius, tied
// rates) and exact copies on both sides (rates of 1.0 tied among partners).
TEST(MatchingThreads, CountsInPartsGiveTheBytesOfOneThread) {
  unsigned seed = 900;
  for (const auto& [layout, n] :
       {std::pair{Layout::dense, 6000}, std::pair{Layout::wide_area, 8000},
        std::pair{Layout::lattice_ties, 3000}, std::pair{Layout::lattice_at_radius, 5000}}) {
    SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout));
    const Sides s = layout_case(layout, n, seed++);
    const auto parted = [&](PartRunner* parts) {
      return run(s.ob, s.ec, 0.3f, s.radius,
                 [parts](const float& min_rate, const float& radius, int& npair, int& nobj_ob,
                         const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
                         StationTable& sta_ec) {
                   match_two_stage(min_rate, radius, npair, nobj_ob, nrow_ob, sta_ob, nobj_ec,
                                   nrow_ec, sta_ec, parts);
                 });
    };
    const Outcome alone = parted(nullptr);
    EXPECT_GT(alone.npair, 0);
    // Kept hits stand for the counts of the groups: the matcher that counts them all agrees.
    EXPECT_TRUE(same_outcome(alone, run(s.ob, s.ec, 0.3f, s.radius, previous::OB_MAT2)));
    for (const int threads : {1, 2, 8}) {
      CountedPool pool(threads);
      EXPECT_TRUE(same_outcome(parted(&pool), alone)) << threads << " threads";
      if (threads > 1) {
        EXPECT_GT(pool.runs, 0) << "the counts must be taken in parts";
      }
    }
  }
}

// Single-stage matching's rates with the pool and with the groups in parts of 1, 2 and 8
// threads give the bytes of the literal matcher: large objects, tied rates among copies and
// coincident stations, neighbours exactly one radius apart.
TEST(MatchingThreads, SingleStageRatesInPartsGiveTheBytesOfTheLiteralMatcher) {
  unsigned seed = 950;
  for (const auto& [layout, n] :
       {std::pair{Layout::dense, 900}, std::pair{Layout::copies_small_radius, 600},
        std::pair{Layout::lattice_ties, 600}, std::pair{Layout::lattice_at_radius, 900}}) {
    SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(layout));
    const Sides s = layout_case(layout, n, seed++);
    const Outcome literal = run(s.ob, s.ec, 0.3f, s.radius, literal::OB_MAT1);
    EXPECT_GT(literal.npair, 0);
    for (const int threads : {0, 1, 2, 8}) {
      std::optional<CountedPool> pool;
      if (threads > 0) pool.emplace(threads);
      PartRunner* parts = pool ? &*pool : nullptr;
      std::vector<float> rates;
      const Outcome parted = run(s.ob, s.ec, 0.3f, s.radius,
                                 [&](const float& min_rate, const float& radius, int& npair,
                                     int& nobj_ob, const int& nrow_ob, StationTable& sta_ob,
                                     int& nobj_ec, const int& nrow_ec, StationTable& sta_ec) {
                                   rates =
                                       match_single_stage(min_rate, radius, npair, nobj_ob, nrow_ob,
                                                          sta_ob, nobj_ec, nrow_ec, sta_ec, parts);
                                 });
      EXPECT_TRUE(same_outcome(parted, literal)) << threads << " threads";
      if (threads > 1) {
        EXPECT_GT(pool->runs, 0) << "the rates must be taken in parts";
      }
    }
  }
}

// The hits that the covers keep, counted in parts of 1, 2 and 8 threads through the cells and
// the tree of a dense object, are the stations hit: against objects across it with coincident
// stations, a lattice whose neighbours lie exactly one radius apart, and one beyond its reach.
TEST(MatchingThreads, KeptHitsInPartsAreTheStationsHit) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const float radius = 0.25f, r2 = radius * radius;
  std::vector<float> dense;
  for (int k = 0; k < 6000; ++k) {
    dense.push_back(100.0f + 3.0f * unit(rng));
    dense.push_back(30.0f + 2.0f * unit(rng));
  }
  const auto geometry = [&](const std::vector<float>& points) {
    std::vector<testing::Station> stations;
    for (std::size_t t = 0; t + 1 < points.size(); t += 2)
      stations.push_back({points[t], points[t + 1]});
    const StationTable table = table_of(stations);
    return matching::make_geometry(radius, table.rows(1, table.capacity()));
  };
  const matching::ObjectGeometry large = geometry(dense);
  std::vector<std::vector<float>> others(3);
  for (int k = 0; k < 400; ++k) {
    others[0].push_back(99.0f + 4.0f * unit(rng));
    others[0].push_back(30.5f + 0.5f * unit(rng));
    if (k % 3 == 0) {  // coincident with the last
      others[0].push_back(others[0][others[0].size() - 2]);
      others[0].push_back(others[0][others[0].size() - 2]);
    }
    others[1].push_back(100.0f + radius * static_cast<float>(k % 20));
    others[1].push_back(30.0f + radius * static_cast<float>(k / 20));
    others[2].push_back(110.0f + unit(rng));
    others[2].push_back(30.0f + unit(rng));
  }
  ASSERT_TRUE(matching::cells_usable(large));
  const matching::PointCells cells(large.points, large.box, matching::kCellsPerReach * large.reach);
  matching::StationTree tree(large.points);
  std::vector<char> hit;
  for (const std::vector<float>& points : others) {
    const matching::ObjectGeometry small = geometry(points);
    for (const int threads : {0, 1, 2, 8}) {
      SCOPED_TRACE(::testing::Message()
                   << threads << " threads, object " << &points - others.data());
      std::optional<CountedPool> pool;
      if (threads > 0) pool.emplace(threads);
      PartRunner* parts = pool ? &*pool : nullptr;
      for (matching::StationTree* t : {static_cast<matching::StationTree*>(nullptr), &tree}) {
        matching::PairHits ab, ba;
        const float rate_ab =
            matching::pair_cover_indexed(r2, large, small, true, cells, hit, t, parts, &ab);
        const float rate_ba =
            matching::pair_cover_indexed(r2, small, large, false, cells, hit, t, parts, &ba);
        EXPECT_EQ(rate_ab, matching::pair_cover(r2, large, small));
        EXPECT_EQ(rate_ba, matching::pair_cover(r2, small, large));
        EXPECT_TRUE(ab.b_known && ba.b_known);
        EXPECT_TRUE(hits_as_scanned(ab, large, small, r2));
        EXPECT_TRUE(hits_as_scanned(ba, small, large, r2));
        // With room for fewer entries than a side hit, that side's list is not known (and
        // empty), the other's as before, and the rate the same.
        const std::size_t most = std::max(ab.a.size(), ab.b.size());
        if (most > 0) {
          matching::PairHits tight;
          tight.room = most - 1;
          EXPECT_EQ(
              matching::pair_cover_indexed(r2, large, small, true, cells, hit, t, parts, &tight),
              rate_ab);
          for (const bool side_a : {true, false}) {
            const std::vector<int>& full = side_a ? ab.a : ab.b;
            const std::vector<int>& kept = side_a ? tight.a : tight.b;
            const bool known = side_a ? tight.a_known : tight.b_known;
            if (full.size() > tight.room) {
              EXPECT_FALSE(known);
              EXPECT_TRUE(kept.empty());
            } else {
              EXPECT_EQ(known, side_a ? ab.a_known : ab.b_known);
              EXPECT_EQ(kept.size(), full.size());
            }
          }
        }
      }
      if (threads > 1 && &points != &others[2]) {
        EXPECT_GT(pool->runs, 0) << "the counts must be taken in parts";
      }
    }
  }
}

// A tree of many stations made in parts of 2 and 8 threads marks what the tests of every
// station mark: scattered stations with coincident ones and a non-finite one, points inside
// and around them.
TEST(MatchingThreads, TreeMadeInPartsMarksAsEveryStationTested) {
  std::mt19937 rng(43);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> points;
  for (int k = 0; k < 40000; ++k) {
    const float x = 100.0f + 8.0f * unit(rng), y = 30.0f + 4.0f * unit(rng);
    for (int twice = 0; twice < (k % 7 == 0 ? 2 : 1); ++twice) {
      points.push_back(x);
      points.push_back(y);
    }
  }
  points[2 * 1001] = std::numeric_limits<float>::quiet_NaN();
  const int n = static_cast<int>(points.size() / 2);
  const float radius = 0.1f, r2 = radius * radius;
  const ObjectEllipse e = cover_ellipse(radius, 1, std::vector<float>{104.0f, 32.0f});
  const double reach = ellipse_reach(e, r2);
  std::vector<float> queries;
  for (int k = 0; k < 150; ++k) {
    queries.push_back(99.5f + 9.0f * unit(rng));
    queries.push_back(29.5f + 5.0f * unit(rng));
  }
  std::vector<int> want;
  for (int k = 0; k < n; ++k)
    for (std::size_t t = 0; t + 1 < queries.size(); t += 2)
      if (inside_ellipse(e, r2, points[2 * static_cast<std::size_t>(k)] - queries[t],
                         points[2 * static_cast<std::size_t>(k) + 1] - queries[t + 1])) {
        want.push_back(k);
        break;
      }
  ASSERT_GT(want.size(), 100u);
  for (const int threads : {2, 8}) {
    CountedPool pool(threads);
    matching::StationTree tree(points, &pool);
    EXPECT_GT(pool.runs, 0) << "the tree must be made in parts";
    EXPECT_EQ(tree.mark_covered_by_all(e, r2, reach, queries, nullptr),
              static_cast<long>(want.size()));
    std::vector<int> got;
    tree.append_marked(got);
    EXPECT_EQ(sorted(got), want) << threads << " threads";
  }
}

// Marks kept over several batches of points, each in parts or one after the other, count as
// testing every station: from nothing marked, with parts of the tree marked whole before (a
// half, then everything), and again after clear().
TEST(MatchingThreads, TreeMarksInPartsCountAsEveryStationTested) {
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<float> points;
  for (int k = 0; k < 9000; ++k) {
    const float x = 100.0f + 6.0f * unit(rng), y = 30.0f + 3.0f * unit(rng);
    for (int twice = 0; twice < (k % 5 == 0 ? 2 : 1); ++twice) {
      points.push_back(x);
      points.push_back(y);
    }
  }
  const int n = static_cast<int>(points.size() / 2);
  // Circles of 0.05 degrees: the scattered points mark about a fifth of the stations.
  const float radius = 0.05f, r2 = radius * radius;
  const ObjectEllipse small = cover_ellipse(radius, 1, std::vector<float>{103.0f, 31.5f});
  // A circle far wider than the stations: the tree's root is marked whole at once.
  const std::vector<float> centre = {103.0f, 31.5f};
  const ObjectEllipse whole = cover_ellipse(20.0f, 1, centre);
  // Batches: scattered points, the western half's stations, the same points again, the wide
  // circle, and other scattered points.
  std::vector<float> scattered, more, west;
  for (int k = 0; k < 600; ++k) {
    scattered.push_back(99.5f + 7.0f * unit(rng));
    scattered.push_back(29.5f + 4.0f * unit(rng));
    more.push_back(99.5f + 7.0f * unit(rng));
    more.push_back(29.5f + 4.0f * unit(rng));
  }
  for (int k = 0; k < n; ++k)
    if (points[2 * static_cast<std::size_t>(k)] < 103.0f) {
      west.push_back(points[2 * static_cast<std::size_t>(k)]);
      west.push_back(points[2 * static_cast<std::size_t>(k) + 1]);
    }
  struct Batch {
    const ObjectEllipse* e;
    float r2;
    const std::vector<float>* points;
  };
  const Batch batches[] = {{&small, r2, &scattered},
                           {&small, r2, &west},
                           {&small, r2, &scattered},
                           {&whole, 400.0f, &centre},
                           {&small, r2, &more}};
  CountedPool pool(8);
  matching::StationTree parted(points), alone(points);
  for (int round = 0; round < 2; ++round) {
    std::vector<char> marked(static_cast<std::size_t>(n), 0);
    for (const Batch& b : batches) {
      const double reach = ellipse_reach(*b.e, b.r2);
      long want = 0;
      for (std::size_t t = 0; t + 1 < b.points->size(); t += 2) {
        const float x = (*b.points)[t], y = (*b.points)[t + 1];
        for (int k = 0; k < n; ++k) {
          char& m = marked[static_cast<std::size_t>(k)];
          if (!m && inside_ellipse(*b.e, b.r2, points[2 * static_cast<std::size_t>(k)] - x,
                                   points[2 * static_cast<std::size_t>(k) + 1] - y)) {
            m = 1;
            ++want;
          }
        }
      }
      ASSERT_EQ(parted.mark_covered_by_all(*b.e, b.r2, reach, *b.points, &pool), want);
      ASSERT_EQ(alone.mark_covered_by_all(*b.e, b.r2, reach, *b.points, nullptr), want);
      // The marked stations, those of boxes marked whole included, are the ones tested in.
      std::vector<int> want_marked;
      for (int k = 0; k < n; ++k)
        if (marked[static_cast<std::size_t>(k)]) want_marked.push_back(k);
      for (const matching::StationTree* tree : {&parted, &alone}) {
        std::vector<int> got;
        tree->append_marked(got);
        ASSERT_EQ(sorted(got), want_marked);
      }
    }
    EXPECT_EQ(std::count(marked.begin(), marked.end(), 1), n);
    parted.clear();
    alone.clear();
  }
  EXPECT_GT(pool.runs, 0);
}

}  // namespace
}  // namespace rainobj
