// Parts of one computation run at once where threads can be had. The parts must not depend on
// each other, so that their results, put together in part order, are the same on any thread.
#pragma once

#include <functional>

namespace rainobj {

class PartRunner {
 public:
  virtual ~PartRunner() = default;
  // Threads the parts can run on at once, the caller's included.
  virtual int threads() const = 0;
  // Calls part(0) .. part(parts - 1), each once, some on other threads; returns when all are
  // done. An exception of a part is rethrown here (the others still finish).
  virtual void run(int parts, const std::function<void(int)>& part) = 0;
};

}  // namespace rainobj
