// The pool of unmatched forecast objects is kept as a list of object identities (the numbers
// at entry) in pool order instead of as a packed copy of the table: an object's rows never
// change while it waits, so its shape and rows are taken from the entry table, and the pool is
// only rewritten into sta_ec at the end, as the packed copy would have been.
#include "matching/single_stage_matching.h"

#include <algorithm>
#include <vector>

#include "common/one_based.h"
#include "matching/match_geometry.h"
#include "matching/match_tables.h"

namespace rainobj {

void OB_MAT1(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec) {
  match_single_stage(min_rate, radius, npair, nobj_ob, nrow_ob, sta_ob, nobj_ec, nrow_ec, sta_ec);
}

std::vector<float> match_single_stage(const float& min_rate, const float& radius, int& npair,
                                      int& nobj_ob, const int& nrow_ob, StationTable& sta_ob,
                                      int& nobj_ec, const int& nrow_ec, StationTable& sta_ec,
                                      PartRunner* parts) {
  if (!matching::tables_can_be_matched(nobj_ob, nrow_ob, sta_ob, nobj_ec, nrow_ec, sta_ec)) {
    return {};
  }
  std::vector<float> pair_rates;

  const ObjectOffsets offsets_ob = matching::object_offsets(nobj_ob, nrow_ob, sta_ob);
  const ObjectOffsets offsets_ec = matching::object_offsets(nobj_ec, nrow_ec, sta_ec);
  const auto ob = matching::side_geometry(radius, nobj_ob, sta_ob, offsets_ob, parts);
  const auto ec = matching::side_geometry(radius, nobj_ec, sta_ec, offsets_ec, parts);
  const StationTable entry_ec = sta_ec;

  std::vector<int> pool(static_cast<std::size_t>(nobj_ec));
  for (int k = 1; k <= nobj_ec; ++k) pool[static_cast<std::size_t>(k - 1)] = k;

  const float r2 = radius * radius;
  npair = 1;
  int next_row = 1;
  const auto put_rows = [&](int id, float number) {
    for (int r = offsets_ec(id); r < offsets_ec(id + 1); ++r) {
      sta_ec.copy_row(next_row, entry_ec, r);
      sta_ec.object_no(next_row) = number;
      ++next_row;
    }
  };

  struct Partner {
    int slot;  // index in the pool
    float rate;
  };
  std::vector<Partner> ranked;
  std::vector<const matching::ObjectGeometry*> members;
  std::vector<float> rates, pool_rates;
  matching::GroupScratch scratch;

  for (int i = 1; i <= nobj_ob; ++i) {
    ranked.clear();
    pool_rates.resize(pool.size());
    matching::each_in_parts(pool.size(), parts, [&](std::size_t slot) {
      pool_rates[slot] = matching::pair_cover(r2, ob(i), ec(pool[slot]));
    });
    for (std::size_t slot = 0; slot < pool.size(); ++slot) {
      if (pool_rates[slot] > 0.0f) ranked.push_back({static_cast<int>(slot), pool_rates[slot]});
    }
    // Rank order: decreasing rate, the lower pool position first among equals.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Partner& a, const Partner& b) { return a.rate > b.rate; });
    members.clear();
    for (const Partner& p : ranked) members.push_back(&ec(pool[static_cast<std::size_t>(p.slot)]));
    rates.assign(members.size(), 0.0f);
    matching::group_rates(radius, ob(i), true, members, 0, rates, scratch, parts);

    float best_rate = 0.0f;
    std::size_t best_group = 0;  // 0: none
    for (std::size_t p = 0; p < rates.size(); ++p) {
      if (rates[p] > best_rate) {
        best_rate = rates[p];
        best_group = p + 1;
      }
    }
    if (best_group == 0 || best_rate < min_rate) continue;

    const float number = static_cast<float>(i);
    std::vector<char> matched(pool.size(), 0);
    for (std::size_t p = 0; p < best_group; ++p) {
      const std::size_t slot = static_cast<std::size_t>(ranked[p].slot);
      put_rows(pool[slot], number);
      matched[slot] = 1;
    }
    // The pool left behind is in rank order for i: the rest of the touching partners, then the
    // untouched objects in their pool order.
    std::vector<int> rest;
    for (std::size_t p = best_group; p < ranked.size(); ++p) {
      const std::size_t slot = static_cast<std::size_t>(ranked[p].slot);
      rest.push_back(pool[slot]);
      matched[slot] = 1;
    }
    for (std::size_t slot = 0; slot < pool.size(); ++slot) {
      if (!matched[slot]) rest.push_back(pool[slot]);
    }
    pool = std::move(rest);
    nobj_ec = nobj_ec - static_cast<int>(best_group);
    npair = i;
    pair_rates.resize(static_cast<std::size_t>(i), 0.0f);
    pair_rates.back() = best_rate;
  }

  const float unmatched = static_cast<float>(nobj_ob + 1);
  for (int id : pool) put_rows(id, unmatched);
  pair_rates.resize(static_cast<std::size_t>(npair), 0.0f);
  return pair_rates;
}

}  // namespace rainobj
