// Containers indexed from 1, the way the algorithms of this program are written.
// The offset lives here and nowhere else.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "common/invariant.h"

namespace rainobj {

// A vector whose elements are numbered 1..size().
template <class T>
class OneBasedVector {
 public:
  OneBasedVector() = default;
  explicit OneBasedVector(int n, T init = T{}) : v_(count(n), init) {}

  T& operator()(int i) { return v_[at(i)]; }
  const T& operator()(int i) const { return v_[at(i)]; }

  int size() const { return static_cast<int>(v_.size()); }
  void assign(int n, T value) { v_.assign(count(n), value); }
  void fill(T value) { std::fill(v_.begin(), v_.end(), value); }
  // Grows to at least n elements; new elements take `value`.
  void ensure(int n, T value = T{}) {
    if (n > size()) v_.resize(count(n), value);
  }

  T* data() { return v_.data(); }
  const T* data() const { return v_.data(); }
  std::span<T> span() { return v_; }
  std::span<const T> span() const { return v_; }

 private:
  static std::size_t count(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }
  std::size_t at(int i) const {
    RAINOBJ_INVARIANT(i >= 1 && i <= size());
    return static_cast<std::size_t>(i - 1);
  }
  std::vector<T> v_;
};

// A column-major matrix whose rows and columns are numbered from 1.
template <class T>
class OneBasedMatrix {
 public:
  OneBasedMatrix() = default;
  OneBasedMatrix(int rows, int cols, T init = T{})
      : rows_(rows > 0 ? rows : 0),
        cols_(cols > 0 ? cols : 0),
        v_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), init) {}

  T& operator()(int i, int j) { return v_[index(i, j)]; }
  const T& operator()(int i, int j) const { return v_[index(i, j)]; }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  void fill(T value) { std::fill(v_.begin(), v_.end(), value); }

  // Column j as a contiguous run of rows() elements.
  std::span<T> column(int j) { return std::span<T>(v_).subspan(index(1, j), rows_); }
  std::span<const T> column(int j) const {
    return std::span<const T>(v_).subspan(index(1, j), rows_);
  }
  std::span<T> values() { return v_; }
  std::span<const T> values() const { return v_; }

 private:
  std::size_t index(int i, int j) const {
    return static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(rows_) +
           static_cast<std::size_t>(i - 1);
  }
  int rows_ = 0;
  int cols_ = 0;
  std::vector<T> v_;
};

}  // namespace rainobj
