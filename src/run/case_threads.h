// The threads of one case: its own, plus helpers taken from its thread share while the case's
// number of threads allows and one is free. A part given to a helper computes exactly what it
// would compute on the case's own thread; only when it runs changes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/part_runner.h"
#include "rainobj/inputs.h"

namespace rainobj {

// The number of threads a case asks for: `threads`, or the cores when 0.
int case_thread_count(int threads);

class CaseThreads {
 public:
  explicit CaseThreads(const CaseInput& input);
  CaseThreads(const CaseThreads&) = delete;
  CaseThreads& operator=(const CaseThreads&) = delete;

  // Helpers the case may have beyond its own thread.
  int helpers_allowed() const { return helpers_allowed_; }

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
  friend class PartPool;
  bool acquire();
  void release();
  int helpers_allowed_;
  std::atomic<int> helpers_{0};  // taken by this case now, from any of its threads
  std::shared_ptr<ThreadShare> share_;
};

// Threads kept for the parts of one computation: up to `wanted` helpers of the case, taken when
// it is made (as many as are free) and given back when it ends. With none, the parts run one
// after the other on the caller's thread.
class PartPool : public PartRunner {
 public:
  PartPool(CaseThreads& threads, int wanted);
  ~PartPool() override;
  PartPool(const PartPool&) = delete;
  PartPool& operator=(const PartPool&) = delete;
  int threads() const override { return static_cast<int>(workers_.size()) + 1; }
  void run(int parts, const std::function<void(int)>& part) override;

 private:
  void work();
  void take_parts(const std::function<void(int)>& part, int parts);
  CaseThreads& owner_;
  std::vector<std::thread> workers_;
  std::mutex lock_;
  std::condition_variable wake_, finished_;
  // The run in progress, set under the lock; workers copy them when they wake.
  const std::function<void(int)>* part_ = nullptr;
  int parts_ = 0;
  long generation_ = 0;
  int busy_ = 0;  // workers inside the run, under the lock
  bool stopping_ = false;
  std::atomic<int> next_{0};
  std::atomic<int> done_{0};
  std::exception_ptr failure_;  // the first part's exception, under the lock
};

}  // namespace rainobj
