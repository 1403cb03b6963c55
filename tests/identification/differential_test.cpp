// The fast identification against the literal scan on many seeded random cases, compared bit
// for bit on every value of every row and on the object count.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "identification/object_identification.h"
#include "literal/literal_identification.h"
#include "previous/previous_identification.h"

namespace rainobj {
namespace {

enum class Layout { clustered, scattered, lattice, line, bands, long_reach };

struct CaseParams {
  std::uint32_t seed;
  int nsta;
  Layout layout;
  float merge_rate;
  float radius;
  int hostile;  // number of stations given non-finite or huge coordinates
};

StationTable make_case(const CaseParams& c) {
  std::mt19937 gen(c.seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  StationTable t(c.nsta);
  const int clusters = 1 + static_cast<int>(gen() % 4);
  std::vector<float> cx(static_cast<std::size_t>(clusters)), cy(cx.size()), spread(cx.size());
  for (int k = 0; k < clusters; ++k) {
    cx[static_cast<std::size_t>(k)] = 100.0f + 20.0f * unit(gen);
    cy[static_cast<std::size_t>(k)] = 25.0f + 12.0f * unit(gen);
    spread[static_cast<std::size_t>(k)] = 0.3f + 2.0f * unit(gen);
  }
  const float angle = 3.0f * unit(gen);
  for (int r = 1; r <= c.nsta; ++r) {
    float x = 0.0f, y = 0.0f;
    switch (c.layout) {
      case Layout::clustered:
      case Layout::lattice: {
        const std::size_t k = gen() % static_cast<std::size_t>(clusters);
        x = cx[k] + spread[k] * normal(gen);
        y = cy[k] + 0.6f * spread[k] * normal(gen);
        if (c.layout == Layout::lattice) {
          // Positions on a 0.25 degree lattice make equal rates and equal distances common.
          x = std::round(x * 4.0f) / 4.0f;
          y = std::round(y * 4.0f) / 4.0f;
        }
        break;
      }
      case Layout::scattered:
        x = 100.0f + 25.0f * unit(gen);
        y = 22.0f + 18.0f * unit(gen);
        break;
      case Layout::line: {
        // Elongated bands: ratios below 0.4 and long reaches.
        const float s = 12.0f * unit(gen) - 6.0f;
        x = 110.0f + s * std::cos(angle) + 0.3f * normal(gen);
        y = 30.0f + s * std::sin(angle) + 0.3f * normal(gen);
        break;
      }
      case Layout::bands: {
        // East-west chains about 1.5 apart (they merge into objects with ratios below 0.4),
        // 4 to 5 degrees apart in latitude, and loose stations 3 to 5 degrees off their ends:
        // reached only by the bands' long ellipses.
        const int band = static_cast<int>(gen() % 3);
        if (gen() % 6 == 0) {
          x = (gen() % 2 ? 112.0f + 3.0f + 2.0f * unit(gen) : 100.0f - 3.0f - 2.0f * unit(gen));
          y = 30.0f + 4.5f * static_cast<float>(band) + 0.2f * normal(gen);
        } else {
          x = 100.0f + 1.5f * static_cast<float>(gen() % 9) + 0.1f * normal(gen);
          y = 30.0f + 4.5f * static_cast<float>(band) + 0.1f * normal(gen);
        }
        break;
      }
      case Layout::long_reach: {
        // Thin bands 7 degrees long along a tilted axis (ratios near 0.4, reaches near 5), and
        // loose stations 3.5 to 4.9 degrees beyond a band's ends along that axis, some of them
        // 1.9 off it: outside every circle of the band's stations, inside its long ellipse.
        const int band = static_cast<int>(gen() % 2);
        const float ux = std::cos(angle), uy = std::sin(angle);
        const float ox = 104.0f, oy = 28.0f + 7.0f * static_cast<float>(band);
        const int kind = static_cast<int>(gen() % 8);
        float along = 0.0f, across = 0.0f;
        if (kind < 5) {
          along = 1.4f * static_cast<float>(gen() % 6);  // the band: 0 .. 7 degrees
          across = 0.05f * normal(gen);
        } else {
          const float beyond = 3.5f + 1.1f * unit(gen) + 0.3f * unit(gen);
          along = gen() % 2 ? 7.0f + beyond : -beyond;
          across = (kind == 7 ? 1.9f : 0.0f) + 0.4f * unit(gen);
        }
        x = ox + along * ux - across * uy;
        y = oy + along * uy + across * ux;
        break;
      }
    }
    t.station_id(r) = static_cast<float>(50000 + r);
    t.lon(r) = x;
    t.lat(r) = y;
    t.object_no(r) = static_cast<float>(gen() % 3000);  // altitude
    t.value(r) = 50.5f + static_cast<float>(gen() % 2000) / 10.0f;
  }
  // Duplicated positions.
  for (int r = 2; r <= c.nsta; r += 7) {
    if (gen() % 2 == 0) {
      t.lon(r) = t.lon(r - 1);
      t.lat(r) = t.lat(r - 1);
    }
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float hostile_values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3.0e7f,
                                  3.0e38f};
  for (int h = 0; h < c.hostile && c.nsta > 0; ++h) {
    const int r = 1 + static_cast<int>(gen() % static_cast<std::uint32_t>(c.nsta));
    const float v = hostile_values[gen() % 5];
    if (gen() % 2 == 0)
      t.lon(r) = v;
    else
      t.lat(r) = v;
  }
  return t;
}

void check_case(const CaseParams& c) {
  SCOPED_TRACE(testing::Message() << "seed " << c.seed << " nsta " << c.nsta << " layout "
                                  << static_cast<int>(c.layout) << " merge_rate " << c.merge_rate
                                  << " radius " << c.radius << " hostile " << c.hostile);
  const StationTable input = make_case(c);
  StationTable fast = input, slow = input;
  int nobj_fast = -1, nobj_slow = -2;
  OBJE_STA_COM(c.merge_rate, c.radius, nobj_fast, c.nsta, fast);
  literal::OBJE_STA_COM(c.merge_rate, c.radius, nobj_slow, c.nsta, slow);
  ASSERT_EQ(nobj_fast, nobj_slow);
  const auto f = fast.values(), s = slow.values();
  ASSERT_EQ(f.size(), s.size());
  for (std::size_t k = 0; k < f.size(); ++k) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(f[k]), std::bit_cast<std::uint32_t>(s[k]))
        << "row " << k / 5 + 1 << " column " << k % 5;
  }
}

TEST(IdentificationDifferential, RunThresholdsOnRandomCases) {
  const Layout layouts[] = {Layout::clustered, Layout::scattered, Layout::lattice, Layout::line};
  std::uint32_t seed = 1;
  for (int round = 0; round < 30; ++round) {
    for (const Layout layout : layouts) {
      const float rate = (round % 2 == 0) ? 0.3f : 0.2f;
      const int nsta = 2 + static_cast<int>((seed * 2654435761u) % 45u);
      check_case({seed++, nsta, layout, rate, 2.0f, 0});
    }
  }
}

TEST(IdentificationDifferential, OtherThresholdsAndRadii) {
  const float rates[] = {0.0f, 0.5f, 0.9f, 1.0f, 0.25f, -0.0f};
  const float radii[] = {1.0f, 3.0f, 0.5f, 2.0f, 0.0f};
  const Layout layouts[] = {Layout::lattice, Layout::clustered, Layout::line};
  std::uint32_t seed = 1000;
  for (const float rate : rates) {
    for (const float radius : radii) {
      const Layout layout = layouts[seed % 3];
      const int nsta = 3 + static_cast<int>((seed * 2654435761u) % 35u);
      check_case({seed++, nsta, layout, rate, radius, 0});
    }
  }
}

// Negative thresholds make every pair count (rate-0 pairs merge by distance).
TEST(IdentificationDifferential, NegativeThreshold) {
  for (std::uint32_t seed = 2000; seed < 2012; ++seed)
    check_case({seed, 3 + static_cast<int>(seed % 20),
                seed % 2 ? Layout::lattice : Layout::scattered, -0.1f, 2.0f,
                static_cast<int>(seed % 3)});
}

// NaN, infinite and huge coordinates: NaN centre distances, objects searched exhaustively.
TEST(IdentificationDifferential, NonFiniteAndHugeCoordinates) {
  const Layout layouts[] = {Layout::lattice, Layout::clustered, Layout::scattered};
  for (std::uint32_t seed = 3000; seed < 3040; ++seed) {
    const float rate = seed % 2 ? 0.3f : 0.2f;
    check_case({seed, 4 + static_cast<int>(seed % 30), layouts[seed % 3], rate, 2.0f,
                1 + static_cast<int>(seed % 4)});
  }
}

TEST(IdentificationDifferential, LongBands) {
  for (std::uint32_t seed = 5000; seed < 5040; ++seed)
    check_case({seed, 20 + static_cast<int>(seed % 40), Layout::bands,
                seed % 3 == 0 ? 0.2f : (seed % 3 == 1 ? 0.3f : 0.6f), 2.0f, 0});
}

// Objects reached only by the long ellipse of a band (3.5 to 4.9 degrees along its axis),
// changed after the band is complete: their new pairs with the band are found only by the
// search over objects of long reach, not within their own reach. The situation is narrow (a
// few seeds of this range meet it), so the range is wide and the threshold low, letting the
// weak band-to-group rates merge.
TEST(IdentificationDifferential, LongReachAlongBands) {
  for (std::uint32_t seed = 7400; seed < 8800; ++seed)
    check_case({seed, 14 + static_cast<int>(seed % 30), Layout::long_reach, 0.05f, 2.0f, 0});
}

// Larger cases, where the grid search (objects above a dozen stations) carries most rates.
TEST(IdentificationDifferential, LargerClusteredCases) {
  const Layout layouts[] = {Layout::lattice, Layout::clustered, Layout::line, Layout::scattered};
  for (std::uint32_t seed = 4000; seed < 4008; ++seed)
    check_case({seed, 90 + static_cast<int>(seed % 4) * 15, layouts[seed % 4],
                seed % 2 ? 0.3f : 0.2f, 2.0f, seed == 4005 ? 2 : 0});
}

// ---- The layouts of large networks, at sizes the literal scan can run, and larger against
// the previous fast version (exact itself, checked above on its own cases).

enum class Family {
  point,
  dense,
  lattice,
  exact_lattice,
  isolated,
  outliers,
  non_finite,
  line,
  wide
};

StationTable family_case(Family f, int n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  StationTable t(n);
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  for (int r = 1; r <= n; ++r) {
    const int k = r - 1;
    float x = 0.0f, y = 0.0f;
    switch (f) {
      case Family::point:  // every pair ties at rate 1.0 and distance 0
        x = 116.25f;
        y = 39.5f;
        break;
      case Family::dense:
        x = 110.0f + 3.0f * unit(gen);
        y = 30.0f + 3.0f * unit(gen);
        break;
      case Family::lattice:  // neighbours just inside the radius, diagonals outside
        x = 100.0f + 1.999f * static_cast<float>(k % side);
        y = 20.0f + 1.999f * static_cast<float>(k / side);
        break;
      case Family::exact_lattice:  // exact positions: equal rates and equal distances everywhere
        x = 100.0f + 1.5f * static_cast<float>(k % side);
        y = 20.0f + 1.5f * static_cast<float>(k / side);
        break;
      case Family::isolated:
        x = 70.0f + 2.5f * static_cast<float>(k % side) + 0.2f * unit(gen);
        y = 10.0f + 2.5f * static_cast<float>(k / side) + 0.2f * unit(gen);
        break;
      case Family::outliers:
      case Family::non_finite:
        x = 80.0f + 20.0f * unit(gen);
        y = 15.0f + 10.0f * unit(gen);
        break;
      case Family::line:
        x = 80.0f + 0.01f * static_cast<float>(k);
        y = 20.0f + 0.005f * static_cast<float>(k);
        break;
      case Family::wide:  // objects of many stations meeting along long borders
        x = 80.0f + 30.0f * unit(gen);
        y = 15.0f + 15.0f * unit(gen);
        break;
    }
    t.station_id(r) = static_cast<float>(60000 + r);
    t.lon(r) = x;
    t.lat(r) = y;
    t.object_no(r) = 0.0f;
    t.value(r) = 60.0f;
  }
  if (f == Family::outliers) {
    // Far but indexed (the grid's rectangle leaves them out), beyond the index, and a pair of
    // each so that they can merge among themselves.
    const float far[] = {999999.0f, 999999.5f, 1.0e6f, 3.0e7f, 3.0e7f, -2.0e6f};
    for (int k = 0; k < 6 && k < n; ++k) t.lon(1 + (k * 37) % n) = far[k];
  }
  if (f == Family::non_finite) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int r = 1; r <= n; r += 2) (r % 4 == 1 ? t.lon(r) : t.lat(r)) = bad[r % 3];
  }
  return t;
}

template <class Oracle>
void check_family(Family f, int n, std::uint32_t seed, float merge_rate, float radius,
                  Oracle oracle) {
  SCOPED_TRACE(testing::Message() << "family " << static_cast<int>(f) << " n " << n << " seed "
                                  << seed << " rate " << merge_rate << " radius " << radius);
  const StationTable input = family_case(f, n, seed);
  StationTable fast = input, slow = input;
  int nobj_fast = -1, nobj_slow = -2;
  OBJE_STA_COM(merge_rate, radius, nobj_fast, n, fast);
  oracle(merge_rate, radius, nobj_slow, n, slow);
  ASSERT_EQ(nobj_fast, nobj_slow);
  const auto a = fast.values(), b = slow.values();
  for (std::size_t k = 0; k < a.size(); ++k) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k]))
        << "row " << k / 5 + 1 << " column " << k % 5;
  }
}

const Family kFamilies[] = {Family::point,         Family::dense,    Family::lattice,
                            Family::exact_lattice, Family::isolated, Family::outliers,
                            Family::non_finite,    Family::line,     Family::wide};

TEST(IdentificationDifferential, LargeNetworkLayoutsEqualTheLiteralScan) {
  std::uint32_t seed = 9000;
  for (const Family f : kFamilies) {
    for (const float rate : {0.3f, 0.2f}) {
      check_family(f, 160 + static_cast<int>(seed % 3) * 20, seed, rate, 2.0f,
                   literal::OBJE_STA_COM);
      ++seed;
    }
  }
  // A small radius: most stations alone, a few pairs.
  check_family(Family::dense, 200, seed++, 0.3f, 0.05f, literal::OBJE_STA_COM);
  // Rates between large objects that touch only along a border, and between nested ones.
  for (const float radius : {1.0f, 1.5f, 3.0f})
    check_family(Family::wide, 320, seed++, 0.3f, radius, literal::OBJE_STA_COM);
  // Spacing equal to the radius: a station's neighbours exactly on its circle, and stations of
  // small objects at the very edge of the reach that skips them.
  for (const float rate : {0.3f, 0.2f}) {
    check_family(Family::exact_lattice, 196, seed++, rate, 1.5f, literal::OBJE_STA_COM);
    check_family(Family::lattice, 196, seed++, rate, 1.999f, literal::OBJE_STA_COM);
  }
}

TEST(IdentificationDifferential, LargeNetworkLayoutsEqualThePreviousFastVersion) {
  std::uint32_t seed = 9500;
  for (const Family f : kFamilies) {
    check_family(f, f == Family::point || f == Family::dense ? 2500 : 5000, seed++, 0.3f, 2.0f,
                 previous::OBJE_STA_COM);
  }
  check_family(Family::dense, 5000, seed++, 0.2f, 0.05f, previous::OBJE_STA_COM);
  check_family(Family::wide, 8000, seed++, 0.3f, 1.0f, previous::OBJE_STA_COM);
}

// Parts on threads of their own, each run counted.
class ThreadedParts : public PartRunner {
 public:
  explicit ThreadedParts(int threads = 4) : threads_(threads) {}
  int threads() const override { return threads_; }
  void run(int parts, const std::function<void(int)>& part) override {
    ++runs;
    std::vector<std::thread> threads;
    for (int k = 0; k < parts; ++k) threads.emplace_back(part, k);
    for (std::thread& t : threads) t.join();
  }
  int runs = 0;

 private:
  int threads_;
};

// The hit counts of large objects in parts on threads give the previous version's table, and
// they are taken in parts (dense networks of large objects meeting along borders); above the
// threshold of 0.3 some of them stop together once their misses pass what it allows.
TEST(IdentificationDifferential, CountsInPartsEqualThePreviousFastVersion) {
  std::uint32_t seed = 9700;
  int parted = 0;
  for (const auto& [f, n, radius] :
       {std::tuple{Family::dense, 20000, 0.5f}, std::tuple{Family::wide, 20000, 1.0f},
        std::tuple{Family::exact_lattice, 10000, 1.5f}}) {
    ThreadedParts parts;
    check_family(f, n, seed++, 0.3f, radius, previous::OBJE_STA_COM);
    // check_family runs the fast form without parts: once more with them, against the same.
    const StationTable input = family_case(f, n, seed - 1);
    StationTable in_parts = input, alone = input;
    int nobj_parts = -1, nobj_alone = -2;
    identify_in_parts(0.3f, radius, nobj_parts, n, in_parts, &parts);
    OBJE_STA_COM(0.3f, radius, nobj_alone, n, alone);
    ASSERT_EQ(nobj_parts, nobj_alone);
    const auto a = in_parts.values(), b = alone.values();
    for (std::size_t k = 0; k < a.size(); ++k)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k])) << k;
    parted += parts.runs;
  }
  EXPECT_GT(parted, 0);  // the parted counts were taken
}

// Pairs of large objects whose rates lie on both sides of the threshold: their counts stop once
// a fraction cannot exceed it, so thresholds from 0.0 to 1.0 and radii that make borders long or
// short must still give the previous version's table, alone and in parts on 2 and 8 threads.
TEST(IdentificationDifferential, ThresholdsBetweenLargeObjectsEqualThePreviousFastVersion) {
  std::uint32_t seed = 9800;
  for (const auto& [f, n, rate, radius] :
       {std::tuple{Family::wide, 6000, 0.0f, 1.0f}, std::tuple{Family::wide, 6000, 0.1f, 1.0f},
        std::tuple{Family::wide, 6000, 0.5f, 1.5f}, std::tuple{Family::wide, 4000, 0.9f, 2.0f},
        std::tuple{Family::wide, 4000, 1.0f, 2.0f}, std::tuple{Family::dense, 6000, 0.3f, 0.25f},
        std::tuple{Family::exact_lattice, 4000, 0.2f, 1.5f}}) {
    check_family(f, n, seed, rate, radius, previous::OBJE_STA_COM);
    const StationTable input = family_case(f, n, seed);
    StationTable alone = input;
    int nobj_alone = -1;
    OBJE_STA_COM(rate, radius, nobj_alone, n, alone);
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " threads " << threads);
      ThreadedParts parts(threads);
      StationTable in_parts = input;
      int nobj_parts = -2;
      identify_in_parts(rate, radius, nobj_parts, n, in_parts, &parts);
      ASSERT_EQ(nobj_parts, nobj_alone);
      const auto a = in_parts.values(), b = alone.values();
      for (std::size_t k = 0; k < a.size(); ++k)
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k])) << k;
    }
    ++seed;
  }
}

// The first searches run at once on threads (networks of more than a few thousand stations):
// ring searches that find their pairs, searches that give up and search alone afterwards (wide
// and outlying stations), exact lattice ties and stations without coordinates must give the
// table of one thread. Also run under ThreadSanitizer.
TEST(IdentificationThreads, FirstSearchesAtOnceGiveTheTableOfOneThread) {
  std::uint32_t seed = 9900;
  for (const auto& [f, n, radius] :
       {std::tuple{Family::dense, 6000, 0.5f}, std::tuple{Family::wide, 6000, 1.0f},
        std::tuple{Family::exact_lattice, 5000, 1.5f}, std::tuple{Family::outliers, 5000, 2.0f},
        std::tuple{Family::non_finite, 12000, 2.0f}}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const StationTable input = family_case(f, n, seed++);
    StationTable alone = input, at_once = input;
    int nobj_alone = -1, nobj_at_once = -2;
    OBJE_STA_COM(0.3f, radius, nobj_alone, n, alone);
    ThreadedParts parts(4);
    identify_in_parts(0.3f, radius, nobj_at_once, n, at_once, &parts);
    ASSERT_EQ(nobj_at_once, nobj_alone);
    EXPECT_GT(parts.runs, 0);
    const auto a = at_once.values(), b = alone.values();
    for (std::size_t k = 0; k < a.size(); ++k)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a[k]), std::bit_cast<std::uint32_t>(b[k])) << k;
  }
}

}  // namespace
}  // namespace rainobj
