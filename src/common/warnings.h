// Warnings of a run: kept as values for the result and passed on at once to an observer.
#pragma once

#include <utility>
#include <vector>

#include "rainobj/errors.h"
#include "rainobj/results.h"

namespace rainobj {

class Warnings {
 public:
  explicit Warnings(RunObserver* observer = nullptr) : observer_(observer) {}
  void add(Warning warning) {
    if (observer_ != nullptr) observer_->on_warning(warning);
    list_.push_back(std::move(warning));
  }
  const std::vector<Warning>& list() const { return list_; }
  std::vector<Warning> take() { return std::move(list_); }

 private:
  RunObserver* observer_;
  std::vector<Warning> list_;
};

}  // namespace rainobj
