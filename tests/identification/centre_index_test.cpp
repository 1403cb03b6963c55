#include "identification/centre_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace rainobj {
namespace {

struct Centre {
  float lon, lat;
};

using Visit = std::pair<float, int>;  // float distance from the query, identity

float distance(const Centre& a, const Centre& b) {
  const float dlon = a.lon - b.lon, dlat = a.lat - b.lat;
  return std::sqrt(dlon * dlon + dlat * dlat);
}

// The search's walk: rings outward from the query's cell, a candidate taken once no centre of a
// later ring can come nearer (ring_bound), members of a site in their order. Checks on the way
// that each site holds its members in identity order, all at the site's coordinates.
std::vector<Visit> nearest_first(const CentreIndex& index, const std::vector<Centre>& centres,
                                 const Centre& query) {
  const std::int64_t cx = index.column_of(query.lon), cy = index.row_of(query.lat);
  const std::int64_t last = index.last_ring(cx, cy);
  std::vector<Visit> waiting, out;
  std::vector<int> sites;
  for (std::int64_t k = 0; k <= last; ++k) {
    sites.clear();
    index.append_ring_sites(cx, cy, k, sites);
    for (int s : sites) {
      const CentreIndex::Site& site = index.site(s);
      int previous = -1;
      for (int m : site.members) {
        EXPECT_GT(CentreIndex::Site::identity(m), previous) << "site " << s;
        previous = CentreIndex::Site::identity(m);
        if (m < 0) continue;
        const Centre& c = centres[static_cast<std::size_t>(m)];
        EXPECT_TRUE(c.lon == site.lon && c.lat == site.lat) << "object " << m;
        waiting.emplace_back(distance(c, query), m);
      }
    }
    std::sort(waiting.begin(), waiting.end());
    const double bound = index.ring_bound(k);
    auto taken = waiting.begin();
    while (taken != waiting.end() && static_cast<double>(taken->first) < bound) ++taken;
    out.insert(out.end(), waiting.begin(), taken);
    waiting.erase(waiting.begin(), taken);
  }
  out.insert(out.end(), waiting.begin(), waiting.end());
  return out;
}

std::vector<Visit> brute_force(const std::vector<Centre>& centres, const std::vector<char>& placed,
                               const Centre& query) {
  std::vector<Visit> out;
  for (std::size_t id = 0; id < centres.size(); ++id)
    if (placed[id]) out.emplace_back(distance(centres[id], query), static_cast<int>(id));
  std::sort(out.begin(), out.end());
  return out;
}

// Random networks with clusters of coincident centres and a few far ones outside the array,
// cells held in the array and all in the hash table, centres at cell corners; objects removed
// and put back at their old centre (they take their old place) or at a new one, as merges do.
// Every walk from a placed centre gives the live objects nearest first, ties in identity order,
// each exactly once.
TEST(CentreIndex, VisitsTheLiveCentresNearestFirstAsBruteForceOrdersThem) {
  std::mt19937 g(23);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 50 + 40 * trial;
    const double h = trial % 3 == 0 ? 0.25 : 0.5 / (1 + trial % 4);
    const bool array = trial % 2 == 0;
    const auto random_centre = [&]() -> Centre {
      const float roll = unit(g);
      if (roll < 0.03f)
        return {112.0f + 3.0f * unit(g), 18.0f - 3.0f * unit(g)};  // beyond the array
      if (roll < 0.10f)                                            // on a cell corner
        return {static_cast<float>(100.0 + h * static_cast<int>(40 * unit(g))),
                static_cast<float>(20.0 + h * static_cast<int>(40 * unit(g)))};
      return {100.0f + 10.0f * unit(g), 20.0f + 10.0f * unit(g)};
    };
    std::vector<Centre> centres(static_cast<std::size_t>(n));
    for (int id = 0; id < n; ++id) {
      // Every fourth object shares the centre of an earlier one.
      centres[static_cast<std::size_t>(id)] =
          id > 0 && id % 4 == 0 ? centres[static_cast<std::size_t>(g() % static_cast<unsigned>(id))]
                                : random_centre();
    }
    CentreIndex index;
    const int columns = array ? static_cast<int>(10.0 / h) + 1 : 0;
    index.reset(100.0, 20.0, h, centres.size(), columns, columns);
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int id = 0; id < n; ++id) order[static_cast<std::size_t>(id)] = id;
    std::shuffle(order.begin(), order.end(), g);  // not in identity order
    std::vector<char> placed(static_cast<std::size_t>(n), 1);
    for (int id : order)
      index.insert(id, centres[static_cast<std::size_t>(id)].lon,
                   centres[static_cast<std::size_t>(id)].lat);
    const auto check = [&](const char* phase) {
      const int live = static_cast<int>(std::count(placed.begin(), placed.end(), 1));
      ASSERT_EQ(index.placed(), live) << phase << ", trial " << trial;
      for (int q = 0; q < 12; ++q) {
        const int from = static_cast<int>(g() % static_cast<unsigned>(n));
        if (!placed[static_cast<std::size_t>(from)]) continue;
        const Centre& query = centres[static_cast<std::size_t>(from)];
        EXPECT_EQ(nearest_first(index, centres, query), brute_force(centres, placed, query))
            << phase << ", trial " << trial << ", from object " << from;
      }
    };
    check("inserted");
    for (int round = 0; round < 3; ++round) {
      for (int id = round; id < n; id += 3) {  // removed, many from shared sites
        index.remove(id);
        placed[static_cast<std::size_t>(id)] = 0;
      }
      check("removed");
      for (int id = round; id < n; id += 6) {  // back at the old centre or at a new one
        if (id % 12 != round) centres[static_cast<std::size_t>(id)] = random_centre();
        index.insert(id, centres[static_cast<std::size_t>(id)].lon,
                     centres[static_cast<std::size_t>(id)].lat);
        placed[static_cast<std::size_t>(id)] = 1;
      }
      check("put back");
    }
  }
}

// A site of many coincident objects: removing most of them and putting some back keeps the
// survivors and the returned ones in identity order; removing the last one frees the cell.
TEST(CentreIndex, CoincidentCentresShareOneSiteInIdentityOrder) {
  CentreIndex index;
  index.reset(0.0, 0.0, 1.0, 40, 4, 4);
  for (int id = 39; id >= 0; --id) index.insert(id, 1.5f, 2.5f);
  const int s = index.first_site(1, 2);
  ASSERT_GE(s, 0);
  EXPECT_EQ(index.site(s).next, -1);
  for (int id = 0; id < 40; ++id)
    if (id % 5 != 0) index.remove(id);
  index.insert(7, 1.5f, 2.5f);
  index.insert(33, 1.5f, 2.5f);
  std::vector<int> live;
  for (int m : index.site(index.first_site(1, 2)).members)
    if (m >= 0) live.push_back(m);
  EXPECT_EQ(live, (std::vector<int>{0, 5, 7, 10, 15, 20, 25, 30, 33, 35}));
  for (int id : live) index.remove(id);
  EXPECT_EQ(index.placed(), 0);
  EXPECT_EQ(index.first_site(1, 2), -1);
  EXPECT_EQ(index.occupied_cells(), 0);
}

}  // namespace
}  // namespace rainobj
