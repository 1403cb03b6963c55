// Warnings of a run: kept as values for the result and passed on at once to an observer.
#pragma once

#include <string>
#include <string_view>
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

// The option that would have helped, for a warning that has one (else empty). Kept apart from
// the text, which says what happened: rainobj itself has no options to name.
inline std::string_view option_hint(const Warning& warning) {
  return warning.kind == Warning::Kind::kMissingMarkKept ? "--missing 9999 drops them"
                                                         : std::string_view{};
}

// The warning's text with the option that would help, for the programs that have it.
inline std::string text_with_hint(const Warning& warning) {
  const std::string_view hint = option_hint(warning);
  return hint.empty() ? warning.text : warning.text + " (" + std::string(hint) + ")";
}

}  // namespace rainobj
