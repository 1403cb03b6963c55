// Identification on generated networks: the fast version, and the literal scan where it ends in
// reasonable time, on the same table, checked equal. Prints one line per case.
//   bench_identification [--literal-limit N] [--only NAME] [--repeat N]
//     --literal-limit N  literal run only up to N stations (default 1000, ends within a minute)
//     --only NAME        only the cases whose name starts with NAME (for profiling)
//     --repeat N         fast runs per case (default: 30 up to 300 stations, 5 up to 2517, else 1)
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "identification/object_identification.h"
#include "literal/literal_identification.h"
#include "sample_generator/sample_generator.h"

namespace {

using rainobj::StationTable;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool same_bits(const StationTable& a, const StationTable& b) {
  const auto x = a.values(), y = b.values();
  if (x.size() != y.size()) return false;
  for (std::size_t k = 0; k < x.size(); ++k)
    if (std::bit_cast<std::uint32_t>(x[k]) != std::bit_cast<std::uint32_t>(y[k])) return false;
  return true;
}

struct Settings {
  int literal_limit = 1000;
  std::string only;
  int repeat = 0;
};

void run_case(const char* name, const rainobj::sample::CaseOptions& opt, float merge_rate,
              const Settings& set) {
  if (std::strncmp(name, set.only.c_str(), set.only.size()) != 0) return;
  const int literal_limit = set.literal_limit;
  const rainobj::sample::Case c = rainobj::sample::generate_case(opt);
  int nsta = 0;
  const StationTable input = rainobj::sample::kept_table(c.observed, 50.0f, nsta);
  StationTable fast = input;
  int nobj = 0;
  // Best of a few runs for the small cases, one run for the large ones.
  double t_fast = 1e30;
  const int reps = set.repeat > 0 ? set.repeat : (nsta <= 300 ? 30 : (nsta <= 2517 ? 5 : 1));
  for (int k = 0; k < reps; ++k) {
    fast = input;
    const auto t0 = Clock::now();
    rainobj::OBJE_STA_COM(merge_rate, 2.0f, nobj, nsta, fast);
    const double t = seconds_since(t0);
    if (t < t_fast) t_fast = t;
  }
  std::printf("%-22s %6d %6d %6.2f %12.6f", name, nsta, nobj, merge_rate, t_fast);
  if (nsta <= literal_limit) {
    StationTable slow = input;
    int nobj_slow = 0;
    const auto t0 = Clock::now();
    rainobj::literal::OBJE_STA_COM(merge_rate, 2.0f, nobj_slow, nsta, slow);
    const double t_slow = seconds_since(t0);
    const bool equal = nobj == nobj_slow && same_bits(fast, slow);
    std::printf(" %12.3f %10.0f %s", t_slow, t_slow / t_fast, equal ? "equal" : "DIFFERENT");
  } else {
    std::printf(" %12s %10s %s", "-", "-", "-");
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  Settings set;
  for (int k = 1; k + 1 < argc; ++k) {
    if (std::strcmp(argv[k], "--literal-limit") == 0) set.literal_limit = std::atoi(argv[k + 1]);
    if (std::strcmp(argv[k], "--only") == 0) set.only = argv[k + 1];
    if (std::strcmp(argv[k], "--repeat") == 0) set.repeat = std::atoi(argv[k + 1]);
  }

  std::printf("%-22s %6s %6s %6s %12s %12s %10s %s\n", "case", "nsta", "nobj", "rate", "fast_s",
              "literal_s", "ratio", "check");
  using rainobj::sample::CaseOptions;
  using rainobj::sample::RainPattern;
  for (const int target : {100, 300, 1000, 2517}) {
    for (const float rate : {0.3f, 0.2f}) {
      CaseOptions opt;
      opt.seed = 7;
      opt.kept_target = target;
      if (target > opt.network_stations) opt.network_stations = target;
      opt.pattern = RainPattern::events;
      const std::string name = "events " + std::to_string(target);
      run_case(name.c_str(), opt, rate, set);
    }
  }
  {
    CaseOptions opt;
    opt.seed = 11;
    opt.kept_target = 300;
    opt.pattern = RainPattern::scattered;
    run_case("scattered 300", opt, 0.3f, set);
  }
  {
    CaseOptions opt;
    opt.seed = 13;
    opt.network_stations = 60000;
    opt.kept_target = 10000;
    opt.pattern = RainPattern::events;
    run_case("dense 60000/10000", opt, 0.3f, set);
    run_case("dense 60000/10000", opt, 0.2f, set);
  }
  return 0;
}
