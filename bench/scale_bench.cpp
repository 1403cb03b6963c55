// Whole runs (verify_case on records in memory) on hostile but realistic layouts, each in a child
// process of its own so that its wall time and peak resident memory are its alone. Prints the
// machine, one line per family and size (the fastest of a few runs taken in rounds over all the
// cases, since runs vary with the machine's load), the 10000 -> 100000 growth of every family,
// and the national cases.
//   bench_scale [--only NAME] [--runs N] [--limit SECONDS] [--memory-gib N] [--no-growth]
//               [--sample DIR] [--threads LIST] [--compare BINARY]
//     --only NAME      only the families whose name starts with NAME
//     --runs N         runs of each family and size, the fastest reported (default 3)
//     --limit S        a child running longer is killed and reported (default 120)
//     --memory-gib N   address-space limit of each child (default 12)
//     --no-growth      only each family's headline size, not the 10000 / 100000 pair
//     --sample DIR     folder of the bundled sample (default: the source tree's data/sample)
//     --threads LIST   each case at each number of threads (1,2,4,8,0; 0: the cores); default 0
//     --compare BIN    also each case by another build's bench_scale (BIN --profile FAMILY N,
//                      its own threads), side by side: before and after in one run
//   bench_scale --profile FAMILY N [THREADS]   one run of one family in this process (for a
//                                              profiler); THREADS as for --threads
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "rainobj/rainobj.h"

namespace {

using rainobj::StationRecord;

struct Family {
  const char* name;
  const char* what;
  int table_size;  // the headline size: where the family first fell off a cliff
};

const Family kFamilies[] = {
    {"cluster", "random in a 3 x 3 degree cluster", 20000},
    {"point", "all at one point", 30000},
    {"wide", "random over 60 x 30 degrees", 100000},
    {"outlier", "random over 60 x 30 degrees plus one at lon 999999", 30000},
    {"wide-no-outlier", "the same without the outlier", 30000},
    {"nonfinite", "random over 60 x 30, half the positions NaN or Inf", 10000},
    {"nonfinite-removed", "the same without the non-finite half", 10000},
    {"unindexable", "random over 60 x 30 degrees plus one at lon 5e6", 30000},
    {"lattice", "on a 1.999 degree lattice", 300000},
    {"isolated", "isolated (2.5 degree lattice, jittered)", 300000},
    {"isolated-both", "isolated on both sides, forecast shifted 0.3 (all matched)", 60000},
    {"radius", "random over 60 x 30, --radius 0.05, forecast = observation", 60000},
    {"line", "on one line as both sides, --merge-rate-fcst 1", 8000},
    {"all-above", "random over 75-135 E / 20-50 N, every station kept", 1000000},
    {"blobs", "both sides a 0.05-degree grid with rain blobs, about 10 % kept", 1000000},
};

StationRecord station(int k, float lon, float lat) {
  StationRecord r;
  r.station_id = static_cast<float>(100000 + k);
  r.lon = lon;
  r.lat = lat;
  r.altitude = 10.0f;
  r.precip = 60.0f + static_cast<float>(k % 100);
  return r;
}

std::vector<StationRecord> random_wide(int n, std::mt19937& g) {
  std::uniform_real_distribution<float> lon(80.0f, 140.0f), lat(15.0f, 45.0f);
  std::vector<StationRecord> v;
  for (int k = 0; k < n; ++k) v.push_back(station(k, lon(g), lat(g)));
  return v;
}

std::vector<StationRecord> isolated(int n, std::mt19937& g, float shift) {
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  std::uniform_real_distribution<float> jitter(-0.1f, 0.1f);
  std::vector<StationRecord> v;
  for (int k = 0; k < n; ++k) {
    const float x = 2.5f * static_cast<float>(k % side) + jitter(g);
    const float y = 2.5f * static_cast<float>(k / side) + jitter(g);
    v.push_back(station(k, 70.0f + x + shift, 10.0f + y));
  }
  return v;
}

// A field of rain blobs sampled at the points of a 0.05-degree grid of about n points (columns
// twice the rows): 60 + k % 100 inside a blob (kept), 0.0 outside; blobs cover about a tenth.
std::vector<StationRecord> rain_blobs(int n, std::mt19937& g, float shift) {
  const int rows = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
  const int columns = std::max(1, n / rows);
  struct Blob {
    float lon, lat, a, b;
  };
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const float width = 0.05f * static_cast<float>(columns);
  const float height = 0.05f * static_cast<float>(rows);
  std::vector<Blob> blobs;
  for (int k = 0; k < 60; ++k) {
    blobs.push_back({75.0f + width * u(g) + shift, 20.0f + height * u(g), 0.6f + 2.4f * u(g),
                     0.4f + 1.2f * u(g)});
  }
  std::vector<StationRecord> v;
  v.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const float lon = 75.0f + 0.05f * static_cast<float>(c);
      const float lat = 20.0f + 0.05f * static_cast<float>(r);
      bool inside = false;
      for (const Blob& b : blobs) {
        const float x = (lon - b.lon) / b.a, y = (lat - b.lat) / b.b;
        inside = inside || x * x + y * y <= 1.0f;
      }
      const int k = static_cast<int>(v.size());
      StationRecord s = station(k, lon, lat);
      if (!inside) s.precip = 0.0f;
      v.push_back(s);
    }
  }
  return v;
}

// A sparse forecast for the families that shape the observed side only.
std::vector<StationRecord> sparse_forecast(std::mt19937& g) { return random_wide(300, g); }

rainobj::CaseInput make_case(const std::string& family, int n, int threads = 0) {
  std::mt19937 g(12345u + static_cast<unsigned>(n));
  std::vector<StationRecord> ob, ec;
  rainobj::Settings settings;
  if (family == "cluster") {
    std::uniform_real_distribution<float> u(0.0f, 3.0f);
    for (int k = 0; k < n; ++k) ob.push_back(station(k, 110.0f + u(g), 30.0f + u(g)));
    ec = sparse_forecast(g);
  } else if (family == "point") {
    for (int k = 0; k < n; ++k) ob.push_back(station(k, 116.25f, 39.5f));
    ec = sparse_forecast(g);
  } else if (family == "wide" || family == "wide-no-outlier") {
    ob = random_wide(n, g);
    ec = sparse_forecast(g);
  } else if (family == "outlier") {
    ob = random_wide(n - 1, g);
    ob.push_back(station(n, 999999.0f, 30.0f));
    ec = sparse_forecast(g);
  } else if (family == "unindexable") {
    ob = random_wide(n - 1, g);
    ob.push_back(station(n, 5.0e6f, 30.0f));
    ec = sparse_forecast(g);
  } else if (family == "nonfinite" || family == "nonfinite-removed") {
    ob = random_wide(n, g);
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int k = 0; k < n; k += 2) {
      if (k % 4 == 0)
        ob[static_cast<std::size_t>(k)].lon = bad[k % 3];
      else
        ob[static_cast<std::size_t>(k)].lat = bad[k % 3];
    }
    if (family == "nonfinite-removed")
      std::erase_if(ob, [](const StationRecord& r) { return !std::isfinite(r.lon + r.lat); });
    ec = sparse_forecast(g);
  } else if (family == "lattice") {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    for (int k = 0; k < n; ++k) {
      ob.push_back(station(k, 70.0f + 1.999f * static_cast<float>(k % side),
                           10.0f + 1.999f * static_cast<float>(k / side)));
    }
    ec = sparse_forecast(g);
  } else if (family == "isolated") {
    ob = isolated(n, g, 0.0f);
    ec = sparse_forecast(g);
  } else if (family == "isolated-both") {
    std::mt19937 g2 = g;
    ob = isolated(n, g, 0.0f);
    ec = isolated(n, g2, 0.3f);
  } else if (family == "radius") {
    ob = random_wide(n, g);
    ec = ob;
    settings.radius = 0.05f;
  } else if (family == "all-above") {
    std::uniform_real_distribution<float> lon(75.0f, 135.0f), lat(20.0f, 50.0f);
    for (int k = 0; k < n; ++k) ob.push_back(station(k, lon(g), lat(g)));
    for (int k = 0; k < n; ++k) ec.push_back(station(k, lon(g), lat(g)));
  } else if (family == "blobs") {
    std::mt19937 g2(777u + static_cast<unsigned>(n));
    ob = rain_blobs(n, g, 0.0f);
    ec = rain_blobs(n, g2, 0.0f);
  } else if (family == "line") {
    for (int k = 0; k < n; ++k) {
      ob.push_back(station(k, 80.0f + 0.001f * static_cast<float>(k),
                           20.0f + 0.0005f * static_cast<float>(k)));
    }
    ec = ob;
    settings.merge_rate_fcst = 1.0f;
  }
  rainobj::CaseInput input;
  input.observed = rainobj::StationSource::records(std::move(ob), "observed");
  input.forecast = rainobj::StationSource::records(std::move(ec), "forecast");
  input.station_list = rainobj::StationListSource::stations({}, "no list");
  input.settings = settings;
  input.threads = threads;
  return input;
}

struct Measured {
  bool ok = false;
  std::string failure;
  double seconds = 0.0;
  double peak_mib = 0.0;
  std::string detail;  // what the child printed
};

// Runs `work` in a child with an address-space limit; the child prints one line of detail. With
// `program` (a path and its arguments) the child runs that program instead, its standard output
// the detail.
template <class Work>
Measured in_child(Work work, double limit_s, long memory_gib,
                  const std::vector<std::string>& program = {}) {
  int fd[2];
  if (pipe(fd) != 0) {
    Measured failed;
    failed.failure = "pipe failed";
    return failed;
  }
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    rlimit lim{};
    lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(memory_gib) << 30;
    setrlimit(RLIMIT_AS, &lim);
    if (!program.empty()) {
      std::vector<char*> args;
      for (const std::string& a : program) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      dup2(fd[1], STDOUT_FILENO);
      execv(args[0], args.data());
      _exit(5);
    }
    std::string detail;
    int status = 0;
    try {
      detail = work();
    } catch (const std::bad_alloc&) {
      detail = "out of memory";
      status = 3;
    } catch (const std::exception& e) {
      detail = e.what();
      status = 4;
    }
    const ssize_t written = write(fd[1], detail.data(), detail.size());
    (void)written;
    _exit(status);
  }
  close(fd[1]);
  int status = 0;
  rusage usage{};
  bool killed = false;
  for (;;) {
    const pid_t r = wait4(pid, &status, WNOHANG, &usage);
    if (r == pid) break;
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!killed && t > limit_s) {
      kill(pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Measured m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  m.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  char buf[512];
  ssize_t got;
  while ((got = read(fd[0], buf, sizeof buf)) > 0)
    m.detail.append(buf, static_cast<std::size_t>(got));
  close(fd[0]);
  if (killed) {
    m.failure = "killed after the time limit";
  } else if (WIFSIGNALED(status)) {
    m.failure = std::string("signal ") + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    m.failure = m.detail;
  } else {
    m.ok = true;
  }
  return m;
}

// "1,2,4,8,0" as numbers.
std::vector<int> number_list(const std::string& text) {
  std::vector<int> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    out.push_back(std::atoi(text.substr(at, comma - at).c_str()));
    at = comma + 1;
  }
  return out;
}

rainobj::CaseInput sample_case(const std::string& sample, const std::string& family, int threads) {
  rainobj::CaseInput input;
  input.observed = rainobj::StationSource::file(sample + "/12072208.000");
  input.forecast = rainobj::StationSource::file(sample + "/12072020.036");
  input.station_list = rainobj::StationListSource::file(sample + "/sta2513.dat");
  input.settings.threshold = family == "sample" ? 50.0f : -1.0e30f;
  input.threads = threads;
  return input;
}

bool is_sample(const std::string& family) { return family == "sample" || family == "sample-all"; }

std::string run_summary(const rainobj::CaseResult& r) {
  char line[160];
  std::snprintf(line, sizeof line, "objects %d/%d, pairs %d", r.observed.objects_identified,
                r.forecast.objects_identified, r.npair);
  return line;
}

// threads: 0 the cores ("all"), -1 the compared build ("before").
void print_row(const char* family, int n, int threads, const Measured& m) {
  const std::string shown = threads < 0 ? "before" : threads == 0 ? "all" : std::to_string(threads);
  std::string detail = m.detail;
  while (!detail.empty() && detail.back() == '\n') detail.pop_back();
  if (m.ok) {
    std::printf("%-16s %7d %7s %9.3f %9.1f %8.2f  %s\n", family, n, shown.c_str(), m.seconds,
                m.peak_mib, m.peak_mib * 1024.0 / n, detail.c_str());
  } else {
    std::printf("%-16s %7d %7s %9s %9.1f %8s  FAILED: %s (%.1f s)\n", family, n, shown.c_str(), "-",
                m.peak_mib, "-", m.failure.c_str(), m.seconds);
  }
  std::fflush(stdout);
}

std::string machine() {
  std::ifstream cpu("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(cpu, line)) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " threads (nproc)";
}

}  // namespace

int main(int argc, char** argv) {
  std::string only, sample = RAINOBJ_SAMPLE_DIR;
  double limit = 120.0;
  long memory_gib = 12;
  int runs = 3;
  bool growth = true;
  std::vector<int> thread_counts = {0};
  std::string compare;
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--profile") {
    const std::string family = argv[2];
    const int threads = argc == 5 ? std::atoi(argv[4]) : 0;
    if (is_sample(family)) {
      // The national case is short: the best of 5 runs.
      const rainobj::CaseInput input = sample_case(sample, family, threads);
      double best = 1e30;
      std::string summary;
      for (int rep = 0; rep < 5; ++rep) {
        const auto t0 = std::chrono::steady_clock::now();
        summary = run_summary(rainobj::verify_case(input));
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      }
      std::printf("%s, best run %.4f s\n", summary.c_str(), best);
      return 0;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const std::string summary =
        run_summary(rainobj::verify_case(make_case(family, std::atoi(argv[3]), threads)));
    std::printf("%s %s: %s, %.3f s\n", argv[2], argv[3], summary.c_str(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    return 0;
  }
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--only" && k + 1 < argc)
      only = argv[++k];
    else if (a == "--limit" && k + 1 < argc)
      limit = std::atof(argv[++k]);
    else if (a == "--runs" && k + 1 < argc)
      runs = std::max(1, std::atoi(argv[++k]));
    else if (a == "--memory-gib" && k + 1 < argc)
      memory_gib = std::atol(argv[++k]);
    else if (a == "--sample" && k + 1 < argc)
      sample = argv[++k];
    else if (a == "--no-growth")
      growth = false;
    else if (a == "--threads" && k + 1 < argc)
      thread_counts = number_list(argv[++k]);
    else if (a == "--compare" && k + 1 < argc)
      compare = argv[++k];
    else {
      std::fprintf(
          stderr,
          "usage: bench_scale [--only NAME] [--runs N] [--limit SECONDS] [--memory-gib N]\n"
          "                   [--no-growth] [--sample DIR] [--threads LIST] [--compare BIN]\n"
          "       bench_scale --profile FAMILY N [THREADS]\n");
      return a == "--help" ? 0 : 2;
    }
  }
  std::printf("machine: %s\n", machine().c_str());
  std::printf(
      "whole runs (verify_case on records), each in its own process, fastest of %d; "
      "limit %.0f s, %ld GiB\n",
      runs, limit, memory_gib);
  std::printf("%-16s %7s %7s %9s %9s %8s  %s\n", "family", "kept", "threads", "wall_s", "peak_MiB",
              "KiB/kept", "result");
  // Every run of every case in turn, round after round, the fastest kept: a slow spell of a
  // shared machine then slows one run of many cases instead of every run of a few. A case is a
  // family, a size and a number of threads, or the compared build (threads -1).
  struct Case {
    std::string family;
    int n;
    int threads;
    Measured best;
  };
  std::vector<Case> cases;
  const auto add = [&](const std::string& family, int n) {
    for (int t : thread_counts) cases.push_back({family, n, t, {}});
    if (!compare.empty()) cases.push_back({family, n, -1, {}});
  };
  for (const Family& f : kFamilies) {
    if (std::strncmp(f.name, only.c_str(), only.size()) != 0) continue;
    add(f.name, f.table_size);
    if (growth) {
      for (int n : {10000, 100000})
        if (n != f.table_size) add(f.name, n);
    }
  }
  if (only.empty() || only == "national") {
    add("sample", 2513);
    add("sample-all", 2513);
  }
  for (int run = 0; run < runs; ++run) {
    for (Case& c : cases) {
      if (run > 0 && !c.best.ok) continue;  // a failure is not tried again
      const std::string name = c.family;
      const int n = c.n;
      const int threads = c.threads;
      std::vector<std::string> program;
      if (threads < 0) program = {compare, "--profile", name, std::to_string(n)};
      const Measured one = in_child(
          [&] {
            if (is_sample(name)) {
              const rainobj::CaseInput input = sample_case(sample, name, threads);
              double best = 1e30;
              std::string summary;
              for (int rep = 0; rep < 5; ++rep) {
                const auto t0 = std::chrono::steady_clock::now();
                summary = run_summary(rainobj::verify_case(input));
                best = std::min(
                    best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
              }
              char line[200];
              std::snprintf(line, sizeof line, "%s, best run %.4f s", summary.c_str(), best);
              return std::string(line);
            }
            const rainobj::CaseInput input = make_case(name, n, threads);
            return run_summary(rainobj::verify_case(input));
          },
          limit, memory_gib, program);
      if (run == 0 || !one.ok || one.seconds < c.best.seconds) c.best = one;
    }
    std::fprintf(stderr, "round %d of %d done\n", run + 1, runs);
  }
  std::map<std::string, std::map<int, Measured>> seen;
  for (const Case& c : cases) {
    print_row(c.family.c_str(), c.n, c.threads, c.best);
    if (c.threads == thread_counts.front()) seen[c.family][c.n] = c.best;
  }
  if (growth) {
    std::printf("\ngrowth of the whole run from 10000 to 100000 kept (goal: at most 15x)\n");
    for (auto& [name, by_size] : seen) {
      if (!by_size.count(10000) || !by_size.count(100000)) continue;
      const Measured& a = by_size[10000];
      const Measured& b = by_size[100000];
      if (a.ok && b.ok) {
        std::printf("%-16s time %6.1fx  memory %5.1fx\n", name.c_str(),
                    b.seconds / std::max(a.seconds, 1e-6), b.peak_mib / std::max(a.peak_mib, 1e-6));
      } else {
        std::printf("%-16s -\n", name.c_str());
      }
    }
  }
  return 0;
}
