// The tree's counts against testing every station with the float ellipse test: dense lines,
// lattices whose stations lie exactly on the ellipse, coincident stations, stations within a few
// float steps of the boundary, non-finite stations; marks kept over several points, then cleared.
#include "matching/station_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "geometry/coverage.h"
#include "geometry/shape.h"

namespace rainobj {
namespace {

struct Layout {
  const char* what;
  std::vector<float> points;  // lon, lat
  float centre_x = 100.0f, centre_y = 30.0f;
};

std::vector<Layout> layouts(std::mt19937& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Layout> out;
  Layout line{"dense line", {}};
  for (int k = 0; k < 3000; ++k) {
    line.points.push_back(80.0f + 0.001f * static_cast<float>(k));
    line.points.push_back(20.0f + 0.0005f * static_cast<float>(k));
  }
  out.push_back(line);
  Layout lattice{"0.25 lattice, coincident pairs", {}};
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 30; ++y)
      for (int twice = 0; twice < 1 + (x + y) % 2; ++twice) {
        lattice.points.push_back(100.0f + 0.25f * static_cast<float>(x));
        lattice.points.push_back(25.0f + 0.25f * static_cast<float>(y));
      }
  out.push_back(lattice);
  Layout blob{"random blob with non-finite stations", {}};
  for (int k = 0; k < 2000; ++k) {
    blob.points.push_back(k % 97 == 5 ? std::numeric_limits<float>::quiet_NaN()
                                      : 100.0f + 4.0f * unit(rng));
    blob.points.push_back(k % 89 == 7 ? std::numeric_limits<float>::infinity()
                                      : 30.0f + 3.0f * unit(rng));
  }
  out.push_back(blob);
  // Tight clusters straddling the circle of radius 0.5 around the centre within float steps
  // (near the origin, where floats are fine enough), so that boxes decided whole would be wrong
  // without the rounding margin.
  Layout rim{"clusters on a circle's rim", {}, 0.125f, 0.0625f};
  for (int k = 0; k < 400; ++k) {
    const double angle = 6.283185307179586 * static_cast<double>(k) / 400.0;
    for (int t = 0; t < 9; ++t) {
      const double r = 0.5 * (1.0 + 1.0e-7 * static_cast<double>(t - 4));
      rim.points.push_back(static_cast<float>(0.125 + r * std::cos(angle)));
      rim.points.push_back(static_cast<float>(0.0625 + r * std::sin(angle)));
    }
  }
  out.push_back(rim);
  return out;
}

int brute_force(const std::vector<float>& points, std::vector<char>& marked, const ObjectEllipse& e,
                float r2, float x, float y) {
  int newly = 0;
  for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
    if (marked[k / 2] || !inside_ellipse(e, r2, points[k] - x, points[k + 1] - y)) continue;
    marked[k / 2] = 1;
    ++newly;
  }
  return newly;
}

TEST(StationTree, CountsAsTestingEveryStation) {
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const Layout& layout : layouts(rng)) {
    SCOPED_TRACE(layout.what);
    const int n = static_cast<int>(layout.points.size() / 2);
    matching::StationTree tree(layout.points);
    std::vector<char> marked(static_cast<std::size_t>(n), 0);
    for (const float radius : {0.5f, 2.0f, 0.05f}) {
      const float r2 = radius * radius;
      // The object's own ellipse, a circle (one station) and the ellipse of a slanted line.
      std::vector<float> slant;
      for (int k = 0; k < 20; ++k) {
        slant.push_back(static_cast<float>(k) * 0.3f);
        slant.push_back(static_cast<float>(k) * -0.1f);
      }
      std::vector<float> finite;
      for (std::size_t k = 0; k + 1 < layout.points.size(); k += 2)
        if (std::isfinite(layout.points[k]) && std::isfinite(layout.points[k + 1])) {
          finite.push_back(layout.points[k]);
          finite.push_back(layout.points[k + 1]);
        }
      const std::vector<float> one = {layout.centre_x, layout.centre_y};
      for (const ObjectEllipse& e :
           {cover_ellipse(radius, static_cast<int>(finite.size() / 2), finite),
            cover_ellipse(radius, 1, one), cover_ellipse(radius, 20, slant)}) {
        const double reach = ellipse_reach(e, r2);
        ASSERT_TRUE(std::isfinite(reach));
        for (int round = 0; round < 6; ++round) {
          int total = 0;
          // Points at stations, at the circle's centre, random over the layout and beyond it.
          for (int q = 0; q < 12; ++q) {
            float x, y;
            const int pick = static_cast<int>(rng() % static_cast<unsigned>(n));
            if (q % 3 == 0) {
              x = layout.points[2 * static_cast<std::size_t>(pick)];
              y = layout.points[2 * static_cast<std::size_t>(pick) + 1];
            } else if (q % 3 == 1 && round % 2 == 0) {
              x = layout.centre_x;
              y = layout.centre_y;
            } else if (q == 11) {
              x = std::numeric_limits<float>::quiet_NaN();  // never hits
              y = layout.centre_y;
            } else {
              x = layout.points[0] - 2.0f + 12.0f * unit(rng);
              y = layout.points[1] - 2.0f + 8.0f * unit(rng);
            }
            const int want = brute_force(layout.points, marked, e, r2, x, y);
            ASSERT_EQ(tree.mark_covered(e, r2, reach, x, y), want) << "point " << x << ", " << y;
            total += want;
          }
          if (round == 0) {
            EXPECT_GT(total, 0) << "the points must hit stations";
          }
          tree.clear();
          std::fill(marked.begin(), marked.end(), 0);
        }
      }
    }
  }
}

// Stations whose float test and exact value disagree (exactly inside but rejected, exactly
// outside but accepted), eight at each position so that whole boxes hold nothing else: a box
// decided without the rounding margin would count them wrongly.
TEST(StationTree, StationsTheRoundingMovesAcrossTheBoundaryAreTested) {
  const float radius = 0.5f, r2 = radius * radius;
  std::vector<float> slant;
  for (int k = 0; k < 20; ++k) {
    slant.push_back(static_cast<float>(k) * 0.3f);
    slant.push_back(static_cast<float>(k) * -0.1f);
  }
  std::vector<float> blob;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int k = 0; k < 30; ++k) {
    blob.push_back(3.0f * unit(rng));
    blob.push_back(unit(rng));
  }
  const std::vector<float> one = {0.0f, 0.0f};
  int all_rejected = 0, all_accepted = 0;
  for (const ObjectEllipse& e : {cover_ellipse(radius, 1, one), cover_ellipse(radius, 20, slant),
                                 cover_ellipse(radius, 30, blob)}) {
    const auto exact = [&e](double dx, double dy) {
      const double p = static_cast<double>(e.s) * (dx * e.u1 + dy * e.u2);
      const double q = dx * e.w1 + dy * e.w2;
      return p * p + q * q;
    };
    // Positions of each kind, along rays from the centre (0, 0) in steps finer than a float
    // across the boundary.
    std::vector<float> wrong[2];  // 0: rejected, 1: accepted
    const std::size_t enough = 2 * 64;
    for (int k = 0; k < 20000 && (wrong[0].size() < enough || wrong[1].size() < enough); ++k) {
      const double angle = 6.283185307179586 * static_cast<double>(k) / 20000.0;
      const double c = std::cos(angle), s = std::sin(angle);
      const double along = std::sqrt(static_cast<double>(r2) / exact(c, s));
      float last_x = 0.0f, last_y = 0.0f;
      for (int step = -12; step <= 12; ++step) {
        const double scale = along * (1.0 + 2.0e-8 * static_cast<double>(step));
        const float x = static_cast<float>(c * scale), y = static_cast<float>(s * scale);
        if (x == last_x && y == last_y) continue;
        last_x = x;
        last_y = y;
        const bool test = inside_ellipse(e, r2, x, y);
        const double v = exact(x, y);
        int kind = -1;
        if (!test && v <= static_cast<double>(r2) * (1.0 - 1.0e-12)) kind = 0;
        if (test && v >= static_cast<double>(r2) * (1.0 + 1.0e-12)) kind = 1;
        if (kind < 0 || wrong[kind].size() >= enough) continue;
        wrong[kind].push_back(x);
        wrong[kind].push_back(y);
      }
    }
    // Of each kind a power of two of positions, eight stations at each: the median splits then
    // end in leaves of one position.
    for (int kind = 0; kind < 2; ++kind) {
      std::size_t positions = 1;
      while (2 * positions <= wrong[kind].size() / 2) positions *= 2;
      if (positions < 8) continue;
      std::vector<float> points;
      for (std::size_t t = 0; t < positions; ++t)
        for (int copy = 0; copy < 8; ++copy) {
          points.push_back(wrong[kind][2 * t]);
          points.push_back(wrong[kind][2 * t + 1]);
        }
      (kind == 0 ? all_rejected : all_accepted) += static_cast<int>(positions);
      matching::StationTree tree(points);
      std::vector<char> marked(points.size() / 2, 0);
      const int want = brute_force(points, marked, e, r2, 0.0f, 0.0f);
      EXPECT_EQ(want, kind == 0 ? 0 : static_cast<int>(8 * positions));
      EXPECT_EQ(tree.mark_covered(e, r2, ellipse_reach(e, r2), 0.0f, 0.0f), want)
          << "kind " << kind;
    }
  }
  // The layout must hold what it is for.
  EXPECT_GT(all_rejected, 8);
  EXPECT_GT(all_accepted, 8);
}

}  // namespace
}  // namespace rainobj
