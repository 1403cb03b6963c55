// OB_MAT2 for tens of thousands of objects per side. Each iteration of the greedy loop looks for
// the largest rate of an object with the union of its best 1, 2, ... partners on the other
// side. Done literally, every iteration recomputes every pairwise rate, ranks by counting and
// regroups a whole table per object; here the loop keeps, for the whole call:
//  - every candidate's shape and its positive pairwise rates, by object identity (the object's
//    number at entry): a candidate never changes its rows or their order, so neither changes;
//  - per candidate, its partner list (touching partners only: the others rank after them and
//    never form a group) ordered as the ranks order it, by decreasing rate and then by current
//    position, the group rates of that list's prefixes and the first of their largest. The
//    list can only change when a partner leaves or partners change places, so only the
//    candidates touching the objects that a commit paired or reordered are looked at again,
//    and only the prefixes past the first change of their list are computed again;
//  - the order of each side's candidates as keys (a commit that merges a group puts the fixed
//    object's other partners first, in rank order, and leaves the rest in their order), with
//    positions counted from the keys when the winner's place in the scan matters;
//  - the rows of every object where they were at entry: the pairs are written out once, after
//    the final ordering (the same selection by size), exactly as moving them would leave them.
// The winner is the largest rate, ties going to the first in the literal scan order (observed
// position, then forecast position, forecast group before observed group).
#include "matching/pair_matching.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "common/one_based.h"
#include "identification/size_selection.h"
#include "matching/match_geometry.h"
#include "matching/match_tables.h"

namespace rainobj {
namespace {

using matching::ObjectGeometry;

// Objects of more stations than this are looked up through the cells of their stations; below
// it the plain loops cost less than making and visiting the cells (a national event's objects
// of one or two hundred stations match about twice as fast without them).
constexpr int kIndexedObject = 256;
// Objects whose cells put more stations than this around a station, on average, may be looked
// up through their trees (below it, the cells are cheaper whatever the layout).
constexpr std::size_t kTreeNeighbours = 512;
// Objects of at least this many stations have their trees made in parts.
constexpr int kTreeInParts = 32768;
// The hit lists kept of the pairs, at most this many entries per station of both sides.
constexpr std::size_t kKeptHitsPerStation = 4;

struct Partner {
  int id;
  float rate;
  int hits = -1;  // the list of the candidate's stations that this partner hits; -1: not kept
};

// Group rates of one fixed object for the member list they were computed for (NaN: not
// counted), and the first of the largest.
struct GroupCache {
  std::vector<int> members;
  std::vector<float> rates;
  matching::GroupBest best;
};

// The order of one side's candidates: smaller key, earlier position. Keys below the initial
// ones are handed out for objects put first; a tree over the keys counts the candidates before
// a key, which is a position.
class Order {
 public:
  void init(int nobj, int room) {
    front_ = room;
    tree_.assign(static_cast<std::size_t>(room + nobj) + 1, 0);
    key_.assign(nobj, 0);
    for (int k = 1; k <= nobj; ++k) {
      key_(k) = room + k - 1;
      add(key_(k), 1);
    }
  }
  int key(int id) const { return key_(id); }
  void remove(int id) { add(key_(id), -1); }
  // ids, in this order, before every candidate.
  void to_front(const std::vector<int>& ids) {
    front_ -= static_cast<int>(ids.size());
    for (std::size_t t = 0; t < ids.size(); ++t) {
      add(key_(ids[t]), -1);
      key_(ids[t]) = front_ + static_cast<int>(t);
      add(key_(ids[t]), 1);
    }
  }
  // Candidates before id.
  int before(int id) const {
    int count = 0;
    for (int k = key_(id); k > 0; k -= k & -k) count += tree_[static_cast<std::size_t>(k)];
    return count;
  }

 private:
  void add(int key, int d) {
    for (std::size_t k = static_cast<std::size_t>(key) + 1; k < tree_.size(); k += k & (~k + 1))
      tree_[k] += d;
  }
  int front_ = 0;
  std::vector<int> tree_;
  OneBasedVector<int> key_;
};

// A candidate's best group as queued: its rate, the index of the group's last member in the
// partner list (the first index of that rate), the candidate's key when queued.
struct Queued {
  float rate;
  int last;
  int key;
  int id;
  int version;
};

struct Side {
  int nobj = 0;
  ObjectOffsets offsets;                          // of the table at entry
  OneBasedVector<ObjectGeometry> geometry;        // by identity
  OneBasedVector<std::vector<Partner>> partners;  // positive rates with the other side
  std::vector<std::vector<int>> hit_lists;        // of the partners, by Partner::hits
  OneBasedVector<GroupCache> groups;              // groups of the other side's objects
  OneBasedVector<char> alive;                     // still a candidate
  OneBasedVector<int> version;
  OneBasedVector<char> dirty;
  std::vector<int> dirty_list;
  Order order;
  std::vector<Queued> queue;  // heap, best first (see better_* below)
  // Cells of the stations of large objects, made when first needed; shapes of short unions of
  // this side's objects, by their identities.
  std::vector<std::unique_ptr<matching::PointCells>> cells;
  std::vector<std::unique_ptr<matching::StationTree>> trees;
  std::vector<signed char> tree_pays;  // -1: not judged yet
  float r2 = 0.0f;                     // of the radius
  std::map<std::vector<int>, ObjectEllipse> union_shapes;

  const matching::PointCells* cells_of(int id) {
    const ObjectGeometry& g = geometry(id);
    if (g.n <= kIndexedObject || !matching::cells_usable(g)) return nullptr;
    std::unique_ptr<matching::PointCells>& c = cells[static_cast<std::size_t>(id)];
    if (!c)
      c = std::make_unique<matching::PointCells>(g.points, g.box,
                                                 matching::kCellsPerReach * g.reach);
    return c.get();
  }
  // For the objects with cells where the tree is judged the cheaper at up to 64 of their
  // stations: a dense line, say, but not a dense area, whose ellipse edge meets many boxes.
  // With `parts`, a large tree is made in parts.
  matching::StationTree* tree_of(int id, PartRunner* parts = nullptr) {
    signed char& judged = tree_pays[static_cast<std::size_t>(id)];
    std::unique_ptr<matching::StationTree>& t = trees[static_cast<std::size_t>(id)];
    if (judged < 0) {
      judged = 0;
      const matching::PointCells* c = cells_of(id);
      const ObjectGeometry& g = geometry(id);
      if (c == nullptr || !matching::tree_usable(g)) return nullptr;
      const int step = std::max(1, g.n / 64);
      std::size_t by_cells = 0, samples = 0;
      for (int k = 0; k < g.n; k += step, ++samples)
        by_cells += c->count_near(g.points[2 * static_cast<std::size_t>(k)],
                                  g.points[2 * static_cast<std::size_t>(k) + 1], g.reach);
      if (by_cells <= kTreeNeighbours * samples) return nullptr;
      t = std::make_unique<matching::StationTree>(g.points, parts);
      for (int k = 0; k < g.n; k += step) {
        t->mark_covered(g.ellipse, r2, g.reach, g.points[2 * static_cast<std::size_t>(k)],
                        g.points[2 * static_cast<std::size_t>(k) + 1]);
        t->clear();
      }
      judged = 2 * t->work() < by_cells ? 1 : 0;
      if (!judged) t.reset();
    }
    return judged ? t.get() : nullptr;
  }

  void mark(int id) {
    if (!alive(id) || dirty(id)) return;
    dirty(id) = 1;
    dirty_list.push_back(id);
  }
};

// Forecast groups: the first largest rate in scan order is at the smallest observed position.
bool worse_forecast_group(const Queued& a, const Queued& b) {
  if (a.rate != b.rate) return a.rate < b.rate;
  return a.key > b.key;
}

// Observed groups: among equal rates, the smallest group position, then the smallest forecast
// position.
bool worse_observed_group(const Queued& a, const Queued& b) {
  if (a.rate != b.rate) return a.rate < b.rate;
  if (a.last != b.last) return a.last > b.last;
  return a.key > b.key;
}

// The alive partners of one candidate in rank order: decreasing rate, then position.
void ranked_partners(const std::vector<Partner>& partners, const Side& other,
                     std::vector<Partner>& out) {
  out.clear();
  for (const Partner& p : partners) {
    if (other.alive(p.id)) out.push_back(p);
  }
  std::sort(out.begin(), out.end(), [&](const Partner& a, const Partner& b) {
    if (a.rate != b.rate) return a.rate > b.rate;
    return other.order.key(a.id) < other.order.key(b.id);
  });
}

void update_groups(const float& radius, GroupCache& cache, Side& side, int id, bool fixed_is_a,
                   const std::vector<Partner>& ranked, Side& other, matching::GroupScratch& scratch,
                   PartRunner* parts) {
  const ObjectGeometry& fixed = side.geometry(id);
  const OneBasedVector<ObjectGeometry>& members = other.geometry;
  // Compare members, not counts: a partner paired away, or tied partners put in another order
  // by a merge, changes the groups while the count may stay.
  std::size_t same = 0;
  while (same < ranked.size() && same < cache.members.size() &&
         cache.members[same] == ranked[same].id) {
    ++same;
  }
  if (same == ranked.size() && same == cache.members.size()) return;
  cache.members.resize(ranked.size());
  std::vector<const ObjectGeometry*> list(ranked.size());
  for (std::size_t k = 0; k < ranked.size(); ++k) {
    cache.members[k] = ranked[k].id;
    list[k] = &members(ranked[k].id);
  }
  const float first_rate = ranked.empty() ? 0.0f : ranked[0].rate;
  std::vector<const std::vector<int>*> fixed_hits(ranked.size(), nullptr);
  for (std::size_t k = 0; k < ranked.size(); ++k)
    if (ranked[k].hits >= 0)
      fixed_hits[k] = &side.hit_lists[static_cast<std::size_t>(ranked[k].hits)];
  matching::UnionHelp help;
  help.ids = cache.members;
  help.cells = [&other](int id) { return other.cells_of(id); };
  help.shapes = &other.union_shapes;
  help.trees = [&other](int id) { return other.tree_of(id); };
  help.fixed_tree = side.tree_of(id);
  help.parts = parts;
  help.fixed_hits = fixed_hits;
  if (ranked.size() > 1) help.fixed_cells = side.cells_of(id);  // a single member counts nothing
  cache.best = matching::group_best(radius, fixed, fixed_is_a, list, first_rate, same, cache.rates,
                                    scratch, &help);
}

// Brings the groups of every dirty candidate of `side` up to date and queues its best.
void refresh(const float& radius, Side& side, Side& other, bool side_is_observed,
             std::vector<Partner>& ranked, matching::GroupScratch& scratch, PartRunner* parts) {
  for (int id : side.dirty_list) {
    side.dirty(id) = 0;
    if (!side.alive(id)) continue;
    ranked_partners(side.partners(id), other, ranked);
    GroupCache& cache = side.groups(id);
    update_groups(radius, cache, side, id, side_is_observed, ranked, other, scratch, parts);
    const float best = cache.best.rate;
    const int last = cache.best.last;
    const int version = ++side.version(id);
    if (last < 0) continue;  // no positive group: never a winner
    side.queue.push_back({best, last, side.order.key(id), id, version});
    std::push_heap(side.queue.begin(), side.queue.end(),
                   side_is_observed ? worse_forecast_group : worse_observed_group);
  }
  side.dirty_list.clear();
}

// The front of a side's queue once stale entries are dropped; null when empty.
const Queued* front(Side& side, bool side_is_observed) {
  while (!side.queue.empty()) {
    const Queued& q = side.queue.front();
    if (side.alive(q.id) && side.version(q.id) == q.version) return &q;
    std::pop_heap(side.queue.begin(), side.queue.end(),
                  side_is_observed ? worse_forecast_group : worse_observed_group);
    side.queue.pop_back();
  }
  return nullptr;
}

// One object of a pair or a candidate left: the objects (identities) whose rows it holds, in
// row order.
using Members = std::vector<int>;

struct PairMade {
  Members ob, ec;
  float rate = 0.0f;
};

// Commits the pair of the fixed candidate `fixed` of side `single` with the first `size`
// members of its partner list on side `group`: both leave the candidates, and the fixed
// object's other partners go first on the group side, in rank order, as the merge leaves them.
void commit(Side& single, Side& group, int fixed, int size, Members& single_members,
            Members& group_members) {
  const std::vector<int>& ranked = single.groups(fixed).members;
  single_members = {fixed};
  group_members.assign(ranked.begin(), ranked.begin() + size);
  // Candidates whose partner lists lose an object or see partners change places.
  for (const Partner& p : single.partners(fixed)) group.mark(p.id);
  for (int id : ranked) {
    for (const Partner& p : group.partners(id)) single.mark(p.id);
  }
  single.alive(fixed) = 0;
  single.order.remove(fixed);
  for (int id : group_members) {
    group.alive(id) = 0;
    group.order.remove(id);
  }
  const std::vector<int> rest(ranked.begin() + size, ranked.end());
  group.order.to_front(rest);
  for (int id : rest) group.mark(id);  // queued under their old key
  group.nobj -= size - 1;
}

// Writes the rows of each object of `objects`, numbered 1, 2, ... in that order, from the
// table as it was at entry.
void write_objects(const std::vector<const Members*>& objects, const StationTable& entry,
                   const ObjectOffsets& offsets, StationTable& table) {
  int row = 0;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    const float number = static_cast<float>(k + 1);
    for (int id : *objects[k]) {
      for (int r = offsets(id); r < offsets(id + 1); ++r) {
        table.copy_row(++row, entry, r);
        table.object_no(row) = number;
      }
    }
  }
}

}  // namespace

void OB_MAT2(const float& min_rate, const float& radius, int& npair, int& nobj_ob,
             const int& nrow_ob, StationTable& sta_ob, int& nobj_ec, const int& nrow_ec,
             StationTable& sta_ec) {
  match_two_stage(min_rate, radius, npair, nobj_ob, nrow_ob, sta_ob, nobj_ec, nrow_ec, sta_ec);
}

std::vector<float> match_two_stage(const float& min_rate, const float& radius, int& npair,
                                   int& nobj_ob, const int& nrow_ob, StationTable& sta_ob,
                                   int& nobj_ec, const int& nrow_ec, StationTable& sta_ec,
                                   PartRunner* parts) {
  if (!matching::tables_can_be_matched(nobj_ob, nrow_ob, sta_ob, nobj_ec, nrow_ec, sta_ec)) {
    return {};
  }

  Side ob, ec;
  ob.nobj = nobj_ob;
  ec.nobj = nobj_ec;
  ob.offsets = matching::object_offsets(nobj_ob, nrow_ob, sta_ob);
  ec.offsets = matching::object_offsets(nobj_ec, nrow_ec, sta_ec);
  ob.geometry = matching::side_geometry(radius, nobj_ob, sta_ob, ob.offsets, parts);
  ec.geometry = matching::side_geometry(radius, nobj_ec, sta_ec, ec.offsets, parts);
  ob.partners.assign(nobj_ob, {});
  ec.partners.assign(nobj_ec, {});

  const float r2 = radius * radius;
  int touching = 0;
  // A large object meets many others: its stations by cell, made once, instead of a scan of
  // all of them for every pair.
  ob.cells.resize(static_cast<std::size_t>(nobj_ob) + 1);
  ec.cells.resize(static_cast<std::size_t>(nobj_ec) + 1);
  ob.trees.resize(static_cast<std::size_t>(nobj_ob) + 1);
  ec.trees.resize(static_cast<std::size_t>(nobj_ec) + 1);
  ob.tree_pays.assign(static_cast<std::size_t>(nobj_ob) + 1, -1);
  ec.tree_pays.assign(static_cast<std::size_t>(nobj_ec) + 1, -1);
  ob.r2 = ec.r2 = r2;
  // The first refresh judges every candidate's cells and tree: those of the large objects are
  // made here at once instead, the largest one after the other in parts, the others an object a
  // part (each writes only its own entries).
  if (parts != nullptr && parts->threads() > 1) {
    std::vector<std::pair<Side*, int>> large;
    for (Side* side : {&ob, &ec})
      for (int id = 1; id <= side->nobj; ++id) {
        if (side->geometry(id).n >= kTreeInParts) {
          side->tree_of(id, parts);
        } else if (side->geometry(id).n > kIndexedObject) {
          large.push_back({side, id});
        }
      }
    parts->run(static_cast<int>(large.size()), [&large](int p) {
      const auto& [side, id] = large[static_cast<std::size_t>(p)];
      side->tree_of(id);
    });
  }
  std::vector<char> hit;
  // The stations each pair hits, kept for the group counts of large objects, within a budget
  // of a few entries per station (beyond it they are counted again).
  matching::PairHits hits;
  std::size_t kept_hits = 0;
  const std::size_t hit_budget =
      kKeptHitsPerStation * (static_cast<std::size_t>(nrow_ob) + static_cast<std::size_t>(nrow_ec));
  const auto keep = [&](Side& side, std::vector<int>& list, bool known) {
    if (!known || kept_hits + list.size() > hit_budget) return -1;
    kept_hits += list.size();
    side.hit_lists.push_back(std::move(list));
    return static_cast<int>(side.hit_lists.size()) - 1;
  };
  matching::each_touching_pair(ob.geometry, ec.geometry, r2, [&](int i, int j) {
    const ObjectGeometry& a = ob.geometry(i);
    const ObjectGeometry& b = ec.geometry(j);
    const bool a_large = a.n >= b.n;
    const matching::PointCells* cells = a_large ? ob.cells_of(i) : ec.cells_of(j);
    matching::StationTree* tree =
        cells != nullptr ? (a_large ? ob.tree_of(i) : ec.tree_of(j)) : nullptr;
    hits.room = hit_budget - kept_hits;
    const float rate = cells != nullptr ? matching::pair_cover_indexed(r2, a, b, a_large, *cells,
                                                                       hit, tree, parts, &hits)
                                        : matching::pair_cover(r2, a, b);
    if (rate > 0.0f) {
      const bool indexed = cells != nullptr;
      ob.partners(i).push_back({j, rate, indexed ? keep(ob, hits.a, hits.a_known) : -1});
      ec.partners(j).push_back({i, rate, indexed ? keep(ec, hits.b, hits.b_known) : -1});
      ++touching;
    }
  });
  for (Side* side : {&ob, &ec}) {
    side->groups.assign(side->nobj, {});
    side->alive.assign(side->nobj, 1);
    side->version.assign(side->nobj, 0);
    side->dirty.assign(side->nobj, 0);
    // Each commit puts at most the fixed object's partners first: room for all of them.
    side->order.init(side->nobj, touching);
    for (int k = 1; k <= side->nobj; ++k) side->mark(k);
  }

  matching::GroupScratch scratch;
  std::vector<Partner> ranked;
  std::vector<PairMade> pairs;

  npair = 1;
  for (;;) {
    refresh(radius, ob, ec, true, ranked, scratch, parts);
    refresh(radius, ec, ob, false, ranked, scratch, parts);
    const Queued* fg = front(ob, true);
    const Queued* og = front(ec, false);
    if (fg == nullptr && og == nullptr) break;  // nothing left to pair, whatever min_rate is
    // Within one kind the queues order their entries as the scan meets them; between the two,
    // scan positions decide: (observed position, forecast position, kind).
    bool take_forecast_group = og == nullptr;
    if (fg != nullptr && og != nullptr) {
      if (fg->rate != og->rate) {
        take_forecast_group = fg->rate > og->rate;
      } else {
        const int fg_row = npair + ob.order.before(fg->id), fg_col = npair + fg->last;
        const int og_row = npair + og->last, og_col = npair + ec.order.before(og->id);
        take_forecast_group = fg_row != og_row ? fg_row < og_row : fg_col <= og_col;
      }
    }
    const Queued winner = take_forecast_group ? *fg : *og;
    if (winner.rate < min_rate) break;
    PairMade made;
    made.rate = winner.rate;
    if (take_forecast_group) {
      commit(ob, ec, winner.id, winner.last + 1, made.ob, made.ec);
    } else {
      commit(ec, ob, winner.id, winner.last + 1, made.ec, made.ob);
    }
    pairs.push_back(std::move(made));
    ++npair;
  }
  npair = npair - 1;
  nobj_ob = ob.nobj;
  nobj_ec = ec.nobj;

  // The final ordering: the pairs by the size of their observed object, by the same selection
  // as numbering by size; the unmatched objects after them in the order matching left them.
  std::vector<int> sizes(pairs.size()), holder(pairs.size());
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    holder[k] = static_cast<int>(k);
    for (int id : pairs[k].ob) sizes[k] += ob.offsets(id + 1) - ob.offsets(id);
  }
  select_by_size(sizes, holder);
  for (Side* side : {&ob, &ec}) {
    const bool observed = side == &ob;
    std::vector<std::pair<int, int>> left;  // (key, identity) of the candidates left
    const int count = side->alive.size();
    for (int id = 1; id <= count; ++id)
      if (side->alive(id)) left.push_back({side->order.key(id), id});
    std::sort(left.begin(), left.end());
    std::vector<Members> singles(left.size());
    std::vector<const Members*> objects;
    for (int k : holder)
      objects.push_back(observed ? &pairs[static_cast<std::size_t>(k)].ob
                                 : &pairs[static_cast<std::size_t>(k)].ec);
    for (std::size_t t = 0; t < left.size(); ++t) {
      singles[t] = {left[t].second};
      objects.push_back(&singles[t]);
    }
    StationTable& table = observed ? sta_ob : sta_ec;
    const StationTable entry = table;
    write_objects(objects, entry, side->offsets, table);
  }
  std::vector<float> rates;
  for (int k : holder) rates.push_back(pairs[static_cast<std::size_t>(k)].rate);
  return rates;
}

}  // namespace rainobj
