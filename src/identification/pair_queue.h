// The pairs of identification's merge queue: one entry per pair of objects, ordered as the
// literal scan chooses the pair to merge.
//
// Invariant: an entry's `order` key sorts exact entries exactly as the scan ranks pairs (higher
// rate first, then smaller distance, then scan order by identities), and a bound entry (not
// exact, rate 1.0) sorts at or before its exact form, since no rate exceeds 1.0; an entry is
// current while both objects still have the versions it records.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

namespace rainobj::identification {

// The literal scan starts its search for the best pair from this distance: a pair is chosen only
// if its distance is below it (so never one of NaN distance), which matters only when rate-0
// pairs can merge (a negative threshold).
inline constexpr float kScanStartDistance = 1000.0f;

// One cached pair: i < j are object identities (0-based row of the object's first station),
// which sort exactly like the object numbers of the scan since merging keeps the objects'
// relative order. vi, vj are the objects' versions when the entry was made. An entry that is
// not exact carries the bound 1.0 for its rate (its distance is exact); since no rate exceeds
// 1.0 it sorts at or before its exact form, and it is evaluated only when it reaches the front.
// Rates are 0.0 to 1.0 and distances are not negative (a sum of squares under the root), so
// their bit patterns order like their values once a -0.0 is made +0.0: rate and distance
// together form one integer key, the rate's bits above, the complemented distance's below.
struct PairEntry {
  std::uint64_t order;  // larger: higher rate, then smaller distance (not used for NaN ones)
  int i, j;
  int vi, vj;
  int owner;  // object whose heap holds the entry
  static PairEntry make(float rate, float dist, int i, int j, int vi, int vj, int owner) {
    PairEntry e{0, i, j, vi, vj, owner};
    e.set(rate, dist);
    return e;
  }
  float rate() const { return std::bit_cast<float>(static_cast<std::uint32_t>(order >> 32)); }
  float dist() const { return std::bit_cast<float>(~static_cast<std::uint32_t>(order)); }
  void set(float rate, float dist) {
    order = (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(rate + 0.0f)) << 32) |
            ~std::bit_cast<std::uint32_t>(dist + 0.0f);
  }
};

// Heap order of finite-or-infinite distances: the scan keeps the first pair of the highest rate
// and replaces it only by a strictly smaller distance, so among equal rates the smallest
// distance wins, and among equal distances the first pair in scan order.
struct WorseByDist {
  bool operator()(const PairEntry& a, const PairEntry& b) const {
    if (a.order != b.order) return a.order < b.order;
    if (a.i != b.i) return a.i > b.i;
    return a.j > b.j;
  }
};

// The merge queue: the entries in a heap of four children each, WorseByDist, the best at the
// front. A pop walks half the levels of a binary heap, and the four children of an entry share
// two cache lines (the storage is aligned so), which is what a pop from a queue far larger than
// the caches waits for. The front is always an entry of the best (order, i, j).
class PairHeap {
 public:
  PairHeap() = default;
  PairHeap(const PairHeap&) = delete;
  PairHeap& operator=(const PairHeap&) = delete;
  ~PairHeap() { release(); }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  const PairEntry& front() const { return at(0); }
  // Room for n entries, written in place by the caller into an empty heap (the first n places
  // from the returned one on), then made a heap of the first `count` by heapify.
  PairEntry* room(std::size_t n) {
    while (capacity_ < n) grow();
    return &at(0);
  }
  void heapify(std::size_t count) {
    size_ = count;
    for (std::size_t k = size_ > 1 ? (size_ - 2) / kArity + 1 : 0; k-- > 0;) sift_down(k);
  }
  void push(const PairEntry& e) {
    if (size_ == capacity_) grow();
    sift_up(size_++, e);
  }
  // Drops the front: the hole goes down along the better children to a leaf, and the last
  // entry, which nearly always belongs low, goes up from there.
  void pop() {
    const PairEntry last = at(--size_);
    if (size_ == 0) return;
    std::size_t hole = 0;
    for (;;) {
      const std::size_t first = kArity * hole + 1;
      if (first >= size_) break;
      const std::size_t end = first + kArity < size_ ? first + kArity : size_;
      // The hole goes on to the children of one of these: their rows of children are asked for
      // while the comparisons run, so that the next level's loads overlap this one's.
      for (std::size_t c = first; c < end && kArity * c + 1 < size_; ++c) {
        __builtin_prefetch(&at(kArity * c + 1));
        __builtin_prefetch(&at(std::min(kArity * c + 3, size_ - 1)));
      }
      const std::size_t best = best_child(first, end);
      at(hole) = at(best);
      hole = best;
    }
    sift_up(hole, last);
  }

 private:
  // The best of the children first .. end - 1.
  std::size_t best_child(std::size_t first, std::size_t end) const {
    std::size_t best = first;
    for (std::size_t c = first + 1; c < end; ++c)
      if (WorseByDist{}(at(best), at(c))) best = c;
    return best;
  }
  // Entry e into the hole at `hole`, moved up past the parents it beats.
  void sift_up(std::size_t hole, const PairEntry& e) {
    while (hole > 0) {
      const std::size_t parent = (hole - 1) / kArity;
      if (!WorseByDist{}(at(parent), e)) break;
      at(hole) = at(parent);
      hole = parent;
    }
    at(hole) = e;
  }
  void sift_down(std::size_t hole) {
    const PairEntry e = at(hole);
    for (;;) {
      const std::size_t first = kArity * hole + 1;
      if (first >= size_) break;
      const std::size_t end = first + kArity < size_ ? first + kArity : size_;
      const std::size_t best = best_child(first, end);
      if (!WorseByDist{}(e, at(best))) break;
      at(hole) = at(best);
      hole = best;
    }
    at(hole) = e;
  }
  static constexpr std::size_t kArity = 4;
  // Entry k sits at place k + kSkip, so that the children kArity * k + 1 .. kArity * k + kArity
  // begin on a multiple of kAlign.
  static constexpr std::size_t kSkip = kArity - 1;
  static constexpr std::size_t kAlign = kArity * sizeof(PairEntry);
  PairEntry& at(std::size_t k) { return data_[k + kSkip]; }
  const PairEntry& at(std::size_t k) const { return data_[k + kSkip]; }
  void grow() {
    const std::size_t capacity = capacity_ == 0 ? 64 : 2 * capacity_;
    PairEntry* data = static_cast<PairEntry*>(
        ::operator new ((capacity + kSkip) * sizeof(PairEntry), std::align_val_t{kAlign}));
    if (size_ > 0) std::memcpy(data + kSkip, data_ + kSkip, size_ * sizeof(PairEntry));
    release();
    data_ = data;
    capacity_ = capacity;
  }
  void release() {
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{kAlign});
    data_ = nullptr;
  }
  PairEntry* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Heap order of NaN distances: no comparison with NaN succeeds, so such a pair is only chosen
// when it is the first pair of the highest rate in scan order.
struct WorseByOrder {
  bool operator()(const PairEntry& a, const PairEntry& b) const {
    if (a.rate() != b.rate()) return a.rate() < b.rate();
    if (a.i != b.i) return a.i > b.i;
    return a.j > b.j;
  }
};

// A candidate waiting in a search: a bound entry (rate 1.0, exact distance), and for a member
// of a site the site and the member, so that the next member follows it.
struct Pending {
  PairEntry entry;
  int site;
  int member;  // place in the site's members
};

// Pairs kept per object from its last search, so that a lost best rarely means a new search.
constexpr int kKept = 6;

// A pair in an object's kept list: a PairEntry without its owner, which is the list's object,
// so that the lists of a million objects take a quarter less.
struct KeptPair {
  std::uint64_t order;
  int i, j;
  int vi, vj;
  static KeptPair of(const PairEntry& e) { return {e.order, e.i, e.j, e.vi, e.vj}; }
  PairEntry entry(int owner) const { return {order, i, j, vi, vj, owner}; }
};

struct KeptPairs {
  int count = 0;          // entries in the object's list
  int next = 0;           // first entry not known to be stale
  bool complete = false;  // the list held every pair the object owned that can merge
};

struct PendingWorse {
  bool operator()(const Pending& a, const Pending& b) const {
    return WorseByDist{}(a.entry, b.entry);
  }
};

}  // namespace rainobj::identification
