// The threads of one case: its own, plus helpers taken from its thread share while the case's
// number of threads allows and one is free. A part given to a helper computes exactly what it
// would compute on the case's own thread; only when it runs changes.
#pragma once

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "rainobj/inputs.h"

namespace rainobj {

// The number of threads a case asks for: `threads`, or the cores when 0.
int case_thread_count(int threads);

class CaseThreads {
 public:
  explicit CaseThreads(const CaseInput& input);
  CaseThreads(const CaseThreads&) = delete;
  CaseThreads& operator=(const CaseThreads&) = delete;

  // Runs `part` in a helper thread when one can be had (true), else runs nothing (false); the
  // part's exception, if any, comes out of wait().
  class Helper {
   public:
    Helper() = default;
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;
    ~Helper() { wait_quietly(); }
    bool running() const { return thread_.joinable(); }
    // Waits for the part; rethrows what it threw.
    void wait() {
      wait_quietly();
      if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

   private:
    friend class CaseThreads;
    void wait_quietly() {
      if (!thread_.joinable()) return;
      thread_.join();
      owner_->release();
    }
    CaseThreads* owner_ = nullptr;
    std::thread thread_;
    std::exception_ptr failure_;
  };

  template <class Part>
  bool start(Helper& helper, Part&& part) {
    if (!acquire()) return false;
    helper.owner_ = this;
    try {
      helper.thread_ = std::thread([&helper, work = std::forward<Part>(part)]() mutable {
        try {
          work();
        } catch (...) {
          helper.failure_ = std::current_exception();
        }
      });
    } catch (...) {
      release();  // no thread to be had: the part runs on the case's own thread
      return false;
    }
    return true;
  }

 private:
  bool acquire();
  void release();
  int helpers_allowed_;
  int helpers_ = 0;  // taken by this case now (parts are started from the case's own thread)
  std::shared_ptr<ThreadShare> share_;
};

}  // namespace rainobj
