// OB_MAT2, tuned for several hundred small objects per side. Each iteration of the greedy loop
// looks for the largest rate of an object with the union of its best 1, 2, ... partners on the
// other side. Done literally, every iteration recomputes every pairwise rate, ranks by counting
// and regroups a whole table per object; here the loop keeps, for the whole call:
//  - every candidate's shape and its positive pairwise rates, by object identity (the object's
//    number at entry): a candidate never changes its rows or their order, so neither changes;
//  - per candidate, its partner list (touching partners only: the others rank after them and
//    never form a group) ordered as the ranks order it, by decreasing rate and then by current
//    position, and the group rates of that list's prefixes. A group rate depends only on the
//    fixed object and the ordered member list, so only the prefixes past the first change of
//    the list are computed again.
// The winner is the largest rate, ties going to the first in the literal scan order (observed
// position, then forecast position, forecast group before observed group). The pair itself is
// committed on the tables exactly as written, and the final ordering is the literal one.
// The rates are counted by this oracle's own scans (previous_group_rates), not by the matcher's:
// only the entry check, the tables' offsets and the objects' shapes come from the matching library.
#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

#include "common/one_based.h"
#include "matching/match_geometry.h"
#include "matching/match_tables.h"
#include "previous/pair_commitment.h"
#include "previous/pair_ordering.h"
#include "previous/previous_group_rates.h"
#include "previous/previous_matching.h"

namespace rainobj::previous {
namespace {

using matching::ObjectGeometry;

struct Partner {
  int id;
  float rate;
};

// Group rates of one fixed object for the member list they were computed for.
struct GroupCache {
  std::vector<int> members;
  std::vector<float> rates;
};

struct Side {
  int nrow = 0;
  StationTable* table = nullptr;
  ObjectOffsets offsets;
  StationTable work;
  ObjectOffsets work_offsets;
  OneBasedVector<ObjectGeometry> geometry;        // by identity
  OneBasedVector<std::vector<Partner>> partners;  // positive rates with the other side
  OneBasedVector<GroupCache> groups;              // groups of the other side's objects
  std::vector<int> candidates;                    // identities in position order from npair
  OneBasedVector<int> position;                   // current position of each candidate

  void place(int npair) {
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      position(candidates[k]) = npair + static_cast<int>(k);
    }
  }
};

// The touching candidates of `other` for one fixed object, in rank order.
void ranked_partners(const std::vector<Partner>& partners, const OneBasedVector<char>& alive,
                     const OneBasedVector<int>& position, std::vector<Partner>& out) {
  out.clear();
  for (const Partner& p : partners) {
    if (alive(p.id)) out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [&](const Partner& a, const Partner& b) {
    if (a.rate != b.rate) return a.rate > b.rate;
    return position(a.id) < position(b.id);
  });
}

void update_groups(const float& radius, GroupCache& cache, const ObjectGeometry& fixed,
                   bool fixed_is_a, const std::vector<Partner>& ranked,
                   const OneBasedVector<ObjectGeometry>& members, GroupScratch& scratch) {
  // Compare members, not counts: a partner paired away, or tied partners put in another order
  // by a merge, changes the groups while the count may stay.
  std::size_t same = 0;
  while (same < ranked.size() && same < cache.members.size() &&
         cache.members[same] == ranked[same].id) {
    ++same;
  }
  if (same == ranked.size() && same == cache.members.size()) return;
  cache.members.resize(ranked.size());
  cache.rates.resize(ranked.size());
  if (same == ranked.size()) return;
  std::vector<const ObjectGeometry*> list(ranked.size());
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    cache.members[k] = ranked[k].id;
    list[k] = &members(ranked[k].id);
  }
  previous::group_rates(radius, fixed, fixed_is_a, list, same, cache.rates, scratch);
}

// The rank vector over positions npair.. that RANK_HO / RANK_VE give for the fixed object:
// touching partners in rank order, then the others in position order (all rates 0).
// Returns the identities in that order.
std::vector<int> full_order(const std::vector<Partner>& ranked, const Side& side, int npair,
                            int nobj, OneBasedVector<int>& order) {
  std::vector<int> ids;
  ids.reserve(side.candidates.size());
  for (const Partner& p : ranked) ids.push_back(p.id);
  std::vector<char> taken(side.candidates.size(), 0);
  for (const Partner& p : ranked) {
    taken[static_cast<std::size_t>(side.position(p.id) - npair)] = 1;
  }
  for (std::size_t k = 0; k < side.candidates.size(); ++k) {
    if (!taken[k]) ids.push_back(side.candidates[k]);
  }
  order.assign(nobj, 1);
  for (std::size_t r = 0; r < ids.size(); ++r) {
    order(side.position(ids[r])) = static_cast<int>(r) + 1;
  }
  return ids;
}

void drop(std::vector<int>& candidates, int id) {
  candidates.erase(std::find(candidates.begin(), candidates.end(), id));
}

}  // namespace

void OB_MAT2(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec) {
  if (!matching::tables_can_be_matched(nobj_ob, nrow_ob, sta_ob, nobj_ec, nrow_ec, sta_ec)) return;

  Side ob, ec;
  ob.nrow = nrow_ob;
  ob.table = &sta_ob;
  ec.nrow = nrow_ec;
  ec.table = &sta_ec;
  for (auto [side, nobj] : {std::pair<Side*, int>{&ob, nobj_ob}, {&ec, nobj_ec}}) {
    side->offsets = matching::object_offsets(nobj, side->nrow, *side->table);
    side->work = StationTable(side->nrow);
    side->work_offsets.assign(nobj + 1, 0);
    side->geometry = matching::side_geometry(radius, nobj, *side->table, side->offsets);
    side->partners.assign(nobj, {});
    side->groups.assign(nobj, {});
    side->position.assign(nobj, 0);
    for (int k = 1; k <= nobj; ++k) side->candidates.push_back(k);
  }

  const float r2 = radius * radius;
  for (int i = 1; i <= nobj_ob; ++i) {
    for (int j = 1; j <= nobj_ec; ++j) {
      const float rate = previous::pair_cover(r2, ob.geometry(i), ec.geometry(j));
      if (rate > 0.0f) {
        ob.partners(i).push_back({j, rate});
        ec.partners(j).push_back({i, rate});
      }
    }
  }

  OneBasedVector<char> alive_ob(nobj_ob, 1), alive_ec(nobj_ec, 1);
  GroupScratch scratch;
  std::vector<Partner> ranked;
  OneBasedVector<int> order;

  npair = 1;
  for (;;) {
    ob.place(npair);
    ec.place(npair);

    // Winner: (observed position, forecast position, 0 for a forecast group / 1 for an
    // observed group) of the first largest rate in the literal scan order.
    float best_rate = 0.0f;
    bool found = false;
    std::tuple<int, int, int> best_key{};
    int fixed_id = 0;
    int group_size = 0;
    const auto consider = [&](float rate, std::tuple<int, int, int> key, int id, int size) {
      if (rate > best_rate || (found && rate == best_rate && key < best_key)) {
        best_rate = rate;
        best_key = key;
        fixed_id = id;
        group_size = size;
        found = true;
      }
    };
    for (int i : ob.candidates) {
      ranked_partners(ob.partners(i), alive_ec, ec.position, ranked);
      GroupCache& cache = ob.groups(i);
      update_groups(radius, cache, ob.geometry(i), true, ranked, ec.geometry, scratch);
      for (std::size_t k = 0; k < cache.rates.size(); ++k) {
        consider(cache.rates[k], {ob.position(i), npair + static_cast<int>(k), 0}, i,
                 static_cast<int>(k) + 1);
      }
    }
    for (int j : ec.candidates) {
      ranked_partners(ec.partners(j), alive_ob, ob.position, ranked);
      GroupCache& cache = ec.groups(j);
      update_groups(radius, cache, ec.geometry(j), false, ranked, ob.geometry, scratch);
      for (std::size_t k = 0; k < cache.rates.size(); ++k) {
        consider(cache.rates[k], {npair + static_cast<int>(k), ec.position(j), 1}, j,
                 static_cast<int>(k) + 1);
      }
    }
    // No winner ends the loop whatever min_rate is: nothing is left to pair.
    if (!found || best_rate < min_rate) break;

    const int last = npair + group_size - 1;
    if (std::get<2>(best_key) == 0) {
      // Observed object fixed_id with its best group_size forecast partners.
      move_object(npair, ob.position(fixed_id), sta_ob, ob.offsets, ob.work);
      ranked_partners(ob.partners(fixed_id), alive_ec, ec.position, ranked);
      std::vector<int> ids = full_order(ranked, ec, npair, nobj_ec, order);
      merge_objects(npair, last, order, nobj_ec, nrow_ec, sta_ec, ec.offsets, ec.work,
                    ec.work_offsets);
      drop(ob.candidates, fixed_id);
      alive_ob(fixed_id) = 0;
      for (int k = 0; k < group_size; ++k) alive_ec(ids[static_cast<std::size_t>(k)]) = 0;
      ec.candidates.assign(ids.begin() + group_size, ids.end());
    } else {
      // Forecast object fixed_id with its best group_size observed partners.
      ranked_partners(ec.partners(fixed_id), alive_ob, ob.position, ranked);
      std::vector<int> ids = full_order(ranked, ob, npair, nobj_ob, order);
      merge_objects(npair, last, order, nobj_ob, nrow_ob, sta_ob, ob.offsets, ob.work,
                    ob.work_offsets);
      move_object(npair, ec.position(fixed_id), sta_ec, ec.offsets, ec.work);
      for (int k = 0; k < group_size; ++k) alive_ob(ids[static_cast<std::size_t>(k)]) = 0;
      ob.candidates.assign(ids.begin() + group_size, ids.end());
      drop(ec.candidates, fixed_id);
      alive_ec(fixed_id) = 0;
    }
    ++npair;
  }
  npair = npair - 1;
  order_pairs(npair, nobj_ob, nrow_ob, sta_ob, nobj_ec, nrow_ec, sta_ec, ob.work, ec.work);
}

}  // namespace rainobj::previous
