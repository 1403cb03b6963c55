/*
 * Takes and returns the helper threads of a case and runs numbered parts on them. A helper must
 * pass two gates, first the case's own limit and then the thread share, and release() gives back
 * both. A PartPool holds its helpers from construction to destruction: run() publishes the parts
 * under the lock, then the caller and the workers draw part numbers from one counter until none is
 * left.
 */
#include "run/case_threads.h"

#include <algorithm>

namespace rainobj {

int case_thread_count(int threads) {
  if (threads > 0) return threads;
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

CaseThreads::CaseThreads(const CaseInput& input)
    : helpers_allowed_(case_thread_count(input.threads) - 1),
      share_(input.thread_share != nullptr ? input.thread_share
                                           : std::make_shared<ThreadShare>(helpers_allowed_)) {}

bool CaseThreads::acquire() {
  // A failed exchange reloads `taken`, so the limit is checked again against the current count.
  int taken = helpers_.load();
  do {
    if (taken >= helpers_allowed_) return false;
  } while (!helpers_.compare_exchange_weak(taken, taken + 1));
  if (share_->try_take()) return true;
  helpers_.fetch_sub(1);
  return false;
}

void CaseThreads::release() {
  helpers_.fetch_sub(1);
  share_->give_back();
}

PartPool::PartPool(CaseThreads& threads, int wanted) : owner_(threads) {
  for (int k = 0; k < wanted && owner_.acquire(); ++k) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (...) {
      owner_.release();  // no thread to be had: fewer workers
      break;
    }
  }
}

PartPool::~PartPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : workers_) {
    t.join();
    owner_.release();
  }
}

void PartPool::run(int parts, const std::function<void(int)>& part) {
  if (workers_.empty() || parts <= 1) {
    // Here an exception leaves at once and the later parts do not run; with workers, the remaining
    // parts still run and the first exception is rethrown at the end.
    for (int k = 0; k < parts; ++k) part(k);
    return;
  }
  {
    const std::lock_guard<std::mutex> hold(lock_);
    part_ = &part;
    parts_ = parts;
    next_ = 0;
    done_ = 0;
    failure_ = nullptr;
    ++generation_;
  }
  wake_.notify_all();
  take_parts(part, parts);
  std::unique_lock<std::mutex> hold(lock_);
  // Every part done and no worker still inside this run, so that none takes a part of the next.
  finished_.wait(hold, [&] { return done_ == parts && busy_ == 0; });
  part_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void PartPool::take_parts(const std::function<void(int)>& part, int parts) {
  // Each thread stops on a number past the end: 3 parts shared by 2 threads leave next_ at 5.
  for (int k = next_.fetch_add(1); k < parts; k = next_.fetch_add(1)) {
    try {
      part(k);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock_);
      if (!failure_) failure_ = std::current_exception();
    }
    // Counted for a part that threw as well, or run() would wait forever.
    done_.fetch_add(1);
  }
}

void PartPool::work() {
  std::unique_lock<std::mutex> hold(lock_);
  long seen = 0;
  for (;;) {
    wake_.wait(hold, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (part_ == nullptr) continue;  // that run is over
    const std::function<void(int)>* part = part_;
    const int parts = parts_;
    ++busy_;
    hold.unlock();
    take_parts(*part, parts);
    hold.lock();
    --busy_;
    if (busy_ == 0) finished_.notify_all();
  }
}

}  // namespace rainobj
