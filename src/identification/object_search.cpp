// The search for the best pair each object owns, and the kept pairs that spare most searches.
//
// Invariant: a pair belongs to the one of its objects that changed last (the earlier one while
// neither has); after a search, the object's kept list holds the best of its pairs found, best
// first, and the queue holds an entry that bounds its best pair from above. The pairs an object
// owns only ever leave it, so a kept pair that is still current and ranks first among those left
// is its best as long as the pairs not kept rank after all the kept ones.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "identification/identification_state.h"

namespace rainobj::identification {

namespace {

// Rings of the centre grid a search visits before it takes every possible candidate instead.
constexpr int kRingLimit = 4;
constexpr int kRingCap = 128;
// Below this many objects around, a search takes them all without visiting rings.
constexpr int kFewNear = 32;
// Merged objects of at most this many stations may be shaped before their search.
constexpr int kShapeAtOnce = 64;
// Removed members a search may walk over in one site before the site is compacted.
constexpr int kRemovedWalk = 64;
// objects_near counts the occupants of at most this many cells, within this many cells of the
// object's box (a round object's neighbours lie within two): beyond, not cheaply known.
constexpr int kNearCellsWithin = 4;
constexpr long kNearCellsCounted = 81;

}  // namespace

// Finds the best pair that object x owns and queues it. x owns its pairs with the objects that
// changed before it (at the start: the later objects). Candidates wait in the scratch's `pending`
// ordered as the scan orders pairs of rate 1.0 (distance, then scan order), and one is evaluated
// only when no candidate not yet offered can come before it; the first of rate 1.0 is the best, as
// no rate exceeds 1.0. Right after x changed, its pairs of NaN distance go to their own heap. The
// steps: the exhaustively searched objects, then the centres ring by ring nearest first while that
// is cheaper than taking every possible candidate, else every possible candidate; then the best
// pairs found are kept.
void Identification::search_with(int x, bool after_change, SearchScratch& w) {
  Search s{w, x, slots_[static_cast<std::size_t>(x)].changed_at, after_change};
  w.start_offers();
  w.mark_offered(x);
  w.pending.clear();
  w.found.clear();
  w.below_whole.clear();
  w.gave_up = false;
  offer_wild(s);
  if (w.at_once && objects_[static_cast<std::size_t>(x)].rings_failed) {
    w.gave_up = true;  // shape_if_sparse may shape x
    return;
  }
  const bool skip_rings = shape_if_sparse(x);
  // With few objects around, taking them all costs less than the rings.
  const int near = objects_near(x);
  const Object& ox = objects_[static_cast<std::size_t>(x)];
  if (!all_pairs_ && !skip_rings && near > kFewNear &&
      CellGrid::indexable(ox.centre_lon, ox.centre_lat))
    walk_rings(s, near);
  // Taking every candidate marks shared cells and objects: a search at once gives up instead.
  if (w.at_once && !s.done && !s.complete) w.gave_up = true;
  if (w.gave_up) return;  // and leaves x as it was, for its search alone
  Object& o = objects_[static_cast<std::size_t>(x)];
  o.rings_failed = !s.done && !s.complete;
  o.few_candidates = false;
  if (!s.done && !s.complete) offer_every_candidate(s, near);
  keep_found(s);
}

// Not yet offered (x counts as offered), live, not inert, and changed before x: x lives and is
// not inert, so its round is below kNever.
bool Identification::fresh(const Search& s, int y) const {
  const SearchSlot& slot = slots_[static_cast<std::size_t>(y)];
  return !s.w.was_offered(y) &&
         (slot.changed_at < s.changed_at || (slot.changed_at == s.changed_at && y > s.x));
}

// Queues the pair of x with y unless its rate is certainly 0.0; false when not queued. After
// it, y counts as offered.
bool Identification::offer(Search& s, int y, int site, int member) {
  if (!s.w.mark_offered(y)) {
    s.w.gave_up = true;  // its table of offered objects is full
    return false;
  }
  const int a = std::min(s.x, y), b = std::max(s.x, y);
  const Object& oa = objects_[static_cast<std::size_t>(a)];
  const Object& ob = objects_[static_cast<std::size_t>(b)];
  if (!all_pairs_ && far_apart(oa, ob)) {
    ++s.too_far;
    return false;
  }
  const float dlon = oa.centre_lon - ob.centre_lon;
  const float dlat = oa.centre_lat - ob.centre_lat;
  const float dist = std::sqrt(dlon * dlon + dlat * dlat);
  if (std::isnan(dist)) {
    // Rare (huge coordinates): evaluated at once. A NaN distance never beats the scan's
    // starting distance, so only a positive rate can make such a pair the merged one.
    if (!s.after_change) return false;
    const float rate = pair_rate(a, b);
    if (!(rate > 0.0f)) return false;
    const PairEntry e = PairEntry::make(rate, dist, a, b, oa.version, ob.version, s.x);
    if (s.w.nan_queued != nullptr) {
      s.w.nan_queued->push_back(e);
    } else {
      nan_dist_.push_back(e);
      std::push_heap(nan_dist_.begin(), nan_dist_.end(), WorseByOrder{});
    }
    return false;
  }
  ++s.queued;
  std::vector<Pending>& pending = s.w.pending;
  pending.push_back({PairEntry::make(1.0f, dist, a, b, oa.version, ob.version, s.x), site, member});
  std::push_heap(pending.begin(), pending.end(), PendingWorse{});
  return true;
}

// Offers the first fresh member of site `site` from place k on that is queued. Members of a site
// share their distance to x and follow one another in identity order; they do not change during
// a search, so the next one is offered when this one is evaluated.
void Identification::offer_site_from(Search& s, int site, int k) {
  const SiteMembers& members = centres_.site(site).members;
  int removed = 0;
  for (; k < members.size(); ++k) {
    const int y = members[static_cast<std::size_t>(k)];
    if (y < 0) {
      // Removed members piling up before the live ones (merges at one centre) would make
      // every search of the site walk over them: dropped once the search is over.
      if (++removed == kRemovedWalk) s.w.crowded_sites.push_back(site);
      continue;
    }
    if (!fresh(s, y)) continue;
    if (offer(s, y, site, k)) return;
  }
}

void Identification::offer_site(Search& s, int site) {
  // Unchanged x owns only unchanged later objects.
  offer_site_from(s, site, s.changed_at == 0 ? centres_.site(site).after(s.x) : 0);
}

// Evaluates the waiting candidates nearer than `bound`, or all of them (infinite distances
// included) for kEverything, until the wanted pairs of rate 1.0 are found. Popped in key order,
// so the first pairs of rate 1.0 are the best ones.
void Identification::evaluate_below(Search& s, double bound) {
  std::vector<Pending>& pending = s.w.pending;
  while (!s.done && !pending.empty() &&
         (bound == kEverything || static_cast<double>(pending.front().entry.dist()) < bound)) {
    std::pop_heap(pending.begin(), pending.end(), PendingWorse{});
    const Pending p = pending.back();
    pending.pop_back();
    PairEntry e = p.entry;
    const int whole = pair_whole(e.i, e.j);
    if (whole == 0) {
      // Below 1.0: its rate matters only if the search ends up taking every pair.
      s.w.below_whole.push_back(e);
    } else {
      const float rate = whole == 1 ? 1.0f : pair_rate(e.i, e.j);
      e.set(rate, e.dist());
      if (counts(e)) s.w.found.push_back(e);
      if (rate == 1.0f && ++s.found_whole >= s.wanted) s.done = true;
    }
    if (p.site >= 0) offer_site_from(s, p.site, p.member + 1);
  }
}

// Objects searched exhaustively are not in the centre grid: offered first, each search.
void Identification::offer_wild(Search& s) {
  for (int w : wild_ids_) {
    const Object& o = objects_[static_cast<std::size_t>(w)];
    if (o.wild && fresh(s, w)) offer(s, w, -1, {});
  }
}

// A merged object whose last search found no pair of rate 1.0 in the rings (sparse
// surroundings) would visit them in vain and offer every object there unfiltered: a small one
// is shaped at once (the full search needs the shape anyway), so that its candidates can be
// told far apart, and when those candidates were few it takes them again without the rings
// (returns true). Elsewhere the shape stays lazy: the rings soon find a pair of rate 1.0 and
// the merges that follow change the shape again.
bool Identification::shape_if_sparse(int x) {
  Object& ox = objects_[static_cast<std::size_t>(x)];
  const bool sparse = ox.rings_failed && ox.count <= kShapeAtOnce;
  if (sparse && !ox.shaped) set_shape(ox);
  return sparse && ox.few_candidates;
}

// No more rings than reach beyond x's stations' reach (farther centres are of rare long objects,
// which the full search finds), more while they hold far fewer cells than the objects a full
// search would offer (when that number is known).
int Identification::rings_to_visit(const Object& ox, int near) const {
  const long rings_cheaper =
      near == std::numeric_limits<int>::max() ? 0 : std::min<long>(near, centres_.placed()) / 4;
  const double within_reach =
      std::max(ox.max_x - ox.min_x, ox.max_y - ox.min_y) + 2.0 * std::max(ox.reach, round_reach_);
  const double rings_within_reach = within_reach / centres_.cell_size() + 1.0;
  int ring_limit = kRingLimit;
  if (rings_within_reach < kRingLimit)
    ring_limit = std::max(static_cast<int>(rings_within_reach), 0);
  while (ring_limit < kRingCap && (2L * ring_limit + 3) * (2L * ring_limit + 3) <= rings_cheaper &&
         ring_limit * centres_.cell_size() <= within_reach)
    ++ring_limit;
  return ring_limit;
}

// Offers the members of the sites in ring k around cell (cx, cy); returns the sites. Offered
// after the whole ring is known (the order of offers does not matter: the pending heap orders
// them), so that the sites and their members load side by side, not one by one.
int Identification::offer_ring(Search& s, std::int64_t cx, std::int64_t cy, int k) {
  std::vector<int>& ring_sites = s.w.ring_sites;
  centres_.append_ring_sites(cx, cy, k, ring_sites);
  for (int site : ring_sites) centres_.prefetch_site(site);
  for (int site : ring_sites) centres_.prefetch_members(site);
  for (int site : ring_sites) {
    const SiteMembers& members = centres_.site(site).members;
    if (members.empty()) continue;
    const std::size_t y = static_cast<std::size_t>(CentreIndex::Site::identity(members[0]));
    __builtin_prefetch(&slots_[y]);
    __builtin_prefetch(&objects_[y]);
  }
  for (int site : ring_sites) offer_site(s, site);
  const int sites = static_cast<int>(ring_sites.size());
  ring_sites.clear();
  return sites;
}

// The centres ring by ring around x's, each candidate evaluated once no later ring can hold a
// nearer one, until a pair of rate 1.0 is found (done), the rings hold no more centres
// (complete), or the rings stop paying: beyond kRingLimit, a ring that queued nothing and held
// no site or only candidates certainly of rate 0.0. Then the next few pairs of rate 1.0 that
// need no more rings are kept as well.
void Identification::walk_rings(Search& s, int near) {
  const Object& ox = objects_[static_cast<std::size_t>(s.x)];
  const std::int64_t cx = centres_.column_of(ox.centre_lon), cy = centres_.row_of(ox.centre_lat);
  // x is placed, so its cell lies among the occupied ones.
  const std::int64_t last_ring = centres_.last_ring(cx, cy);
  const int ring_limit = rings_to_visit(ox, near);
  double bound = 0.0;
  int queued_before_ring = 0, far_before_ring = 0, sites_in_ring = 0;
  for (int k = 0; k <= ring_limit && !s.done; ++k) {
    if (k > kRingLimit && s.queued == queued_before_ring &&
        (s.too_far > far_before_ring || sites_in_ring == 0))
      break;
    queued_before_ring = s.queued;
    far_before_ring = s.too_far;
    if (k > last_ring) {
      s.complete = true;
      break;
    }
    sites_in_ring = offer_ring(s, cx, cy, k);
    // A centre in a cell beyond ring k lies more than k cells from x's centre.
    bound = centres_.ring_bound(k);
    evaluate_below(s, bound);
  }
  s.wanted = kKept;
  if (s.done) {
    s.done = false;
    evaluate_below(s, bound);
    s.done = true;
  }
  if (s.complete) evaluate_below(s, kEverything);
}

// The rings did not decide: every object that can have a positive rate with x is offered and
// every candidate evaluated.
void Identification::offer_every_candidate(Search& s, int near) {
  const int x = s.x;
  if (s.changed_at == 0 && nsta_ - 1 - x < near) {
    // An unchanged object owns only later objects: when they are fewer than the objects near
    // it, take them all.
    for (int y = x + 1; y < nsta_; ++y) {
      if (fresh(s, y)) offer(s, y, -1, {});
    }
  } else {
    std::vector<int>& cand = s.w.candidates;
    candidates_of(x, cand);
    objects_[static_cast<std::size_t>(x)].few_candidates = cand.size() <= kFewNear;
    for (int y : cand) {
      if (fresh(s, y)) offer(s, y, -1, {});
    }
  }
  evaluate_below(s, kEverything);
}

// Keeps the best kKept pairs found, best first, and queues the first. Stopped at a pair of rate
// 1.0, those of rate 1.0 (found in key order) lead the pairs of x, and the others found may rank
// after pairs not evaluated; otherwise every pair x owns was evaluated, those below 1.0 now.
void Identification::keep_found(Search& s) {
  const int x = s.x;
  std::vector<PairEntry>& found = s.w.found;
  if (s.done) {
    found.erase(std::remove_if(found.begin(), found.end(),
                               [](const PairEntry& e) { return e.rate() != 1.0f; }),
                found.end());
  } else {
    // With a threshold of at least 0.0 a pair at or below it never merges as it stands, and a
    // pair's rate changes only with one of its objects, which then owns it and searches again:
    // such pairs are left out, so their counts need not be exact.
    const bool above_only = merge_rate_ >= 0.0f;
    for (PairEntry e : s.w.below_whole) {
      const float rate = above_only ? pair_rate_above(e.i, e.j, merge_rate_) : pair_rate(e.i, e.j);
      if (above_only && !(rate > merge_rate_)) continue;
      e.set(rate, e.dist());
      if (counts(e)) found.push_back(e);
    }
    std::sort(found.begin(), found.end(),
              [](const PairEntry& a, const PairEntry& b) { return WorseByDist{}(b, a); });
  }
  const std::size_t kept = std::min<std::size_t>(found.size(), kKept);
  KeptPair* list = kept_list(x);
  for (std::size_t k = 0; k < kept; ++k) list[k] = KeptPair::of(found[k]);
  KeptPairs& state = kept_state(x);
  state.count = static_cast<int>(kept);
  state.next = 0;
  state.complete = !s.done && found.size() <= kKept;
  queue_next_kept(x, s.w.at_once ? &s.w : nullptr);
  if (s.w.at_once) return;  // the sites are compacted once the searches at once are over
  for (int site : s.w.crowded_sites) centres_.compact(site);
  s.w.crowded_sites.clear();
}

// Queues the best kept pair of x that is still exact. The pairs x owns only leave it, so the
// first one left is x's best as long as the pairs not kept rank after all the kept ones;
// a list that held every pair of x needs no search when it runs out.
// A search at once with others puts the entry in its room instead.
void Identification::queue_next_kept(int x, SearchScratch* at_once) {
  KeptPairs& state = kept_state(x);
  const KeptPair* list = kept_list(x);
  while (state.next < state.count && !valid(list[state.next])) ++state.next;
  if (state.next >= state.count) return;
  if (at_once != nullptr) {
    at_once->queued[at_once->queued_count++] = list[state.next].entry(x);
    return;
  }
  queue_.push(list[state.next].entry(x));
}

// x's queued best has lost its partner: the next kept pair, or a new search.
void Identification::renew(int x) {
  KeptPairs& state = kept_state(x);
  const KeptPair* list = kept_list(x);
  while (state.next < state.count && !valid(list[state.next])) ++state.next;
  if (state.next < state.count || state.complete) {
    queue_next_kept(x);
    return;
  }
  search(x, false);
}

// About how many objects candidates_of(x) visits, from the occupancy of the cells around x's
// stations (entries of merged objects still count); a large number when not known cheaply.
int Identification::objects_near(int x) {
  const Object& o = objects_[static_cast<std::size_t>(x)];
  const int many = std::numeric_limits<int>::max();
  if (!o.shaped || o.indexed == 0 || o.wild || all_pairs_) return many;
  const int k = grid_.cells_within(std::max(o.reach, round_reach_));
  if (k > kNearCellsWithin) return many;
  const int lo = grid_.cell_of(static_cast<float>(o.min_x), static_cast<float>(o.min_y));
  const int hi = grid_.cell_of(static_cast<float>(o.max_x), static_cast<float>(o.max_y));
  CellRange r = grid_.around_cell(lo % grid_.nx(), lo / grid_.nx(), k);
  const CellRange r_hi = grid_.around_cell(hi % grid_.nx(), hi / grid_.nx(), k);
  r.x1 = r_hi.x1;
  r.y1 = r_hi.y1;
  if (static_cast<long>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1) > kNearCellsCounted) return many;
  long total = 0;
  for (int ey = r.y0; ey <= r.y1; ++ey)
    for (int ex = r.x0; ex <= r.x1; ++ex) {
      const int c = grid_.key(ex, ey);
      if (occupied(c)) total += cell_occupancy_[static_cast<std::size_t>(c)].count;
    }
  return static_cast<int>(std::min<long>(total, many));
}

}  // namespace rainobj::identification
