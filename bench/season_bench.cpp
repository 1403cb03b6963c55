// A season of national-size cases (2513-station network, about 300 heavy stations a side) read
// from files: the sum of the single-case times run one after another, the season in worker
// threads against the bound 1.25 x sum / jobs, and the peak memory of seasons of different
// lengths, each run in a child process of its own, to show it does not grow with the cases.
// First the season's files alone from cases given by their counts and pairs: normal keys (two
// models, two leads) against every case with a model and a lead of its own, which must cost
// about the same. Prints its figures; not a test.
//
// usage: bench_season [--cases N] [--jobs J] [--distinct D] [--repeat R] [--summary-only]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rainobj/rainobj.h"
#include "sample_generator/sample_generator.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// `distinct` generated days written under `dir`, and a table of `n` cases cycling over them.
std::vector<rainobj::SeasonCase> national_season(const fs::path& dir, int n, int distinct) {
  for (int d = 0; d < distinct; ++d) {
    rainobj::sample::CaseOptions o;
    o.seed = static_cast<std::uint32_t>(d + 1);
    o.network_seed = 1;
    o.kept_target = 200 + (d * 37) % 200;
    rainobj::sample::write_case(rainobj::sample::generate_case(o), dir / std::to_string(d));
  }
  std::string table = "case,obs,fcst,stations,model,lead\n";
  for (int i = 0; i < n; ++i) {
    const std::string day = std::to_string(i % distinct);
    table += "c" + std::to_string(i) + "," + day + "/12072208.000," + day + "/12072020.036," + day +
             "/sta2513.dat," + (i % 2 == 0 ? "a" : "b") + "," + (i % 4 < 2 ? "12" : "36") + "\n";
  }
  return rainobj::season_cases(rainobj::parse_cases_csv(table, "bench", dir), rainobj::CaseInput{});
}

// Peak resident memory of a child that runs the first `n` cases in `jobs` threads and makes the
// season's files (the bootstrap included).
long child_peak_kib(const std::vector<rainobj::SeasonCase>& cases, std::size_t n, int jobs) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::vector<rainobj::SeasonCase> part(cases.begin(),
                                                cases.begin() + static_cast<long>(n));
    rainobj::SeasonOptions o;
    o.jobs = jobs;
    const rainobj::SeasonOutputs out = rainobj::run_season(part, o);
    ::_exit(out.cases_csv.empty() ? 1 : 0);
  }
  int status = 0;
  rusage usage{};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

// `n` completed cases given by counts and three pairs each, as a part read back holds them;
// `own_keys`: each case with a model and a lead of its own.
rainobj::SeasonPart counted_season(int n, bool own_keys) {
  rainobj::SeasonPart part;
  part.total_cases = n;
  std::uint32_t state = 12345;
  const auto next = [&state](int below) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(below));
  };
  for (int i = 0; i < n; ++i) {
    rainobj::CaseOutcome c;
    c.row = i;
    c.name = "c" + std::to_string(i);
    c.model = own_keys ? "m" + std::to_string(i) : (i % 2 == 0 ? "a" : "b");
    c.lead = own_keys ? std::to_string(i) : (i % 4 < 2 ? "12" : "36");
    c.ok = true;
    rainobj::ScoreCounts& k = c.scores.counts;
    k.a = next(200), k.b = next(100), k.c = next(100), k.d = 2000 + next(300);
    k.obs_objects = 3 + next(3), k.fcst_objects = 3 + next(3), k.hits = 3;
    k.misses = k.obs_objects - 3, k.false_alarms = k.fcst_objects - 3;
    k.obs_kept = k.a + k.c, k.fcst_kept = k.a + k.b;
    k.obs_matched = k.obs_kept / 2, k.fcst_matched = k.fcst_kept / 2;
    c.scores.scores = rainobj::scores_from(k);
    for (int p = 1; p <= 3; ++p) {
      rainobj::PairRecord r;
      r.pair = p;
      r.obs_stations = r.fcst_stations = 10 + next(50);
      r.obs.mean_lon = 110.0f + static_cast<float>(next(100)) / 10.0f;
      r.obs.mean_lat = 30.0f + static_cast<float>(next(100)) / 10.0f;
      r.fcst.mean_lon = r.obs.mean_lon + static_cast<float>(next(20) - 10) / 10.0f;
      r.fcst.mean_lat = r.obs.mean_lat + static_cast<float>(next(20) - 10) / 10.0f;
      rainobj::PairDiagnostics& d = r.diagnostics;
      d.displacement_km = next(3000) / 10.0;
      d.area_ratio = 0.25 + next(400) / 100.0;
      d.major_axis_ratio = 0.5 + next(200) / 100.0;
      d.mean_precip_diff = next(400) / 10.0 - 20.0;
      d.max_precip_diff = next(800) / 10.0 - 40.0;
      c.pairs.push_back(r);
    }
    part.outcomes.push_back(std::move(c));
  }
  return part;
}

// The season's files from `n` counted cases, best of `repeat`.
double summary_seconds(int n, bool own_keys, int repeat) {
  const rainobj::SeasonPart part = counted_season(n, own_keys);
  double best = 1e300;
  for (int r = 0; r < repeat; ++r) {
    const auto start = Clock::now();
    const rainobj::SeasonOutputs out = rainobj::season_outputs(part);
    best = std::min(best, seconds_since(start));
    if (out.summary_csv.empty()) std::abort();
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int n = 1000;
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int distinct = 24;
  int repeat = 3;
  bool summary_only = false;
  for (int i = 1; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (std::strcmp(argv[i], "--summary-only") == 0)
      summary_only = true;
    else if (valued && std::strcmp(argv[i], "--cases") == 0)
      n = std::atoi(argv[++i]);
    else if (valued && std::strcmp(argv[i], "--jobs") == 0)
      jobs = std::atoi(argv[++i]);
    else if (valued && std::strcmp(argv[i], "--distinct") == 0)
      distinct = std::atoi(argv[++i]);
    else if (valued && std::strcmp(argv[i], "--repeat") == 0)
      repeat = std::atoi(argv[++i]);
  }
  if (n < 4 || jobs < 1 || distinct < 1 || repeat < 1) {
    std::fprintf(stderr,
                 "usage: bench_season [--cases N>=4] [--jobs J] [--distinct D] [--repeat R]\n");
    return 2;
  }
  // The grouping of the summary: its cost must follow the cases, not models x leads x cases.
  const int counted = 4000;
  const double normal_keys = summary_seconds(counted, false, repeat);
  const double own_keys = summary_seconds(counted, true, repeat);
  std::printf(
      "season's files from %d counted cases (3 pairs each, 1000 bootstrap resamples), "
      "best of %d:\n  2 models x 2 leads: %.3f s\n  a model and a lead per case: "
      "%.3f s (%.2f x)\n",
      counted, repeat, normal_keys, own_keys, own_keys / normal_keys);
  if (summary_only) return 0;
  const fs::path dir =
      fs::temp_directory_path() / ("rainobj_season_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<rainobj::SeasonCase> cases = national_season(dir, n, distinct);

  // Warm the file cache. On a shared machine a single measurement is at the mercy of other
  // work, so the one-after-another sum and the threaded run alternate `repeat` times and the
  // best of each counts.
  for (int d = 0; d < distinct && d < n; ++d) {
    (void)rainobj::verify_case(cases[static_cast<std::size_t>(d)].input);
  }
  double sum = 1e300, run = 1e300, cpu = 0.0;
  std::size_t pairs = 0;
  rainobj::SeasonPart part;
  rainobj::SeasonOptions o;
  o.jobs = jobs;
  std::printf("season of %d national-size cases (%d distinct days), %d jobs, best of %d\n", n,
              distinct, jobs, repeat);
  for (int r = 0; r < repeat; ++r) {
    double one_sum = 0.0;
    pairs = 0;
    for (const rainobj::SeasonCase& c : cases) {
      const auto start = Clock::now();
      const rainobj::CaseResult result = rainobj::verify_case(c.input);
      one_sum += seconds_since(start);
      pairs += result.pairs.size();
    }
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    part = rainobj::run_season_part(cases, o);
    const double one_run = seconds_since(start);
    const double one_cpu = cpu_seconds() - cpu_before;
    std::printf("  round %d: single-case sum %.3f s, threads %.3f s\n", r + 1, one_sum, one_run);
    sum = std::min(sum, one_sum);
    if (one_run < run) {
      run = one_run;
      cpu = one_cpu;
    }
  }
  std::printf("  %zu pairs; single-case times, one after another: sum %.3f s, %.2f ms per case\n",
              pairs, sum, 1000.0 * sum / n);
  auto start = Clock::now();
  const rainobj::SeasonOutputs out = rainobj::season_outputs(part);
  const double outputs = seconds_since(start);
  const double bound = 1.25 * sum / jobs;
  std::printf("  cases in %d worker threads: %.3f s (bound 1.25 x sum / jobs = %.3f s): %s\n", jobs,
              run, bound, run <= bound ? "within" : "OVER");
  std::printf(
      "  speed-up %.2f on %d jobs (efficiency %.0f %%); processor time of the threads "
      "%.3f s, %.2f x the single-case sum\n",
      sum / run, jobs, 100.0 * sum / run / jobs, cpu, cpu / sum);
  std::printf(
      "  tables, 1000 bootstrap resamples and the page: %.3f s (%zu bytes of report.html)\n",
      outputs, out.report_html.size());
  std::printf("  whole season: %.3f s\n", run + outputs);

  std::printf("  peak memory of a season in a child process:\n");
  long first = -1;
  for (const std::size_t m : {static_cast<std::size_t>(n) / 4, static_cast<std::size_t>(n)}) {
    const long kib = child_peak_kib(cases, m, jobs);
    if (first < 0) first = kib;
    std::printf("    %5zu cases: %.1f MiB\n", m, kib / 1024.0);
    if (m == static_cast<std::size_t>(n) && first > 0) {
      std::printf("    growth from %zu to %d cases: %.1f MiB (%.2f KiB per added case)\n",
                  static_cast<std::size_t>(n) / 4, n, (kib - first) / 1024.0,
                  static_cast<double>(kib - first) / static_cast<double>(n - n / 4));
    }
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
