// A short list of ints kept without an allocation while it is short: the members of a site of
// identification's centre index.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace rainobj {

// The identities of a site's members: up to three in place, more in a vector, so that a site of
// one object, the usual case, needs no allocation of its own.
class SiteMembers {
 public:
  int size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const int* begin() const { return spilled() ? heap_.data() : in_place_; }
  const int* end() const { return begin() + size_; }
  int operator[](std::size_t k) const { return begin()[k]; }
  int& operator[](std::size_t k) { return data()[k]; }
  void insert_at(int k, int value) {
    if (!spilled() && size_ < kInPlace) {
      for (int t = size_; t > k; --t) in_place_[t] = in_place_[t - 1];
      in_place_[k] = value;
    } else {
      if (!spilled()) heap_.assign(in_place_, in_place_ + size_);
      heap_.insert(heap_.begin() + k, value);
    }
    ++size_;
  }
  // Drops the negative entries (removed members), keeping the order of the others.
  void drop_negative() {
    int* d = data();
    size_ = static_cast<int>(std::remove_if(d, d + size_, [](int m) { return m < 0; }) - d);
    if (!spilled()) return;
    heap_.resize(static_cast<std::size_t>(size_));
    if (size_ <= kInPlace) {
      std::copy(heap_.begin(), heap_.end(), in_place_);
      heap_.clear();
    }
  }
  void clear() {
    size_ = 0;
    heap_.clear();
  }

 private:
  static constexpr int kInPlace = 3;
  bool spilled() const { return !heap_.empty(); }
  int* data() { return spilled() ? heap_.data() : in_place_; }
  int size_ = 0;
  int in_place_[kInPlace] = {0, 0, 0};
  std::vector<int> heap_;  // all members once more than kInPlace were held at once
};

}  // namespace rainobj
