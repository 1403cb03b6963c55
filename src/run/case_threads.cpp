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
  if (helpers_ >= helpers_allowed_ || !share_->try_take()) return false;
  ++helpers_;
  return true;
}

void CaseThreads::release() {
  --helpers_;
  share_->give_back();
}

}  // namespace rainobj
