// An ensemble of 51 members on the dense network (60000 stations, about 10000 observed above 50):
// the members are the generator's forecasts of the same day (streams 0..50), written as station
// files with the observation and the list, then verified in one call, in a child process so that
// its wall time and peak memory are its alone. Prints its figures (goal: under 2 s per case,
// under 1 GiB); not a test.
//
// usage: bench_ensemble [MEMBERS] [THREADS] [REPEATS]   (51, 0 = the cores, 3)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rainobj/rainobj.h"
#include "sample_generator/sample_generator.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A failed open leaves the stream in a failed state, so the one test after the write covers it
// too.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Copies the generator's stations field by field into the library's record type. The id becomes a
// float, which is exact for whole numbers up to 16777216.
std::vector<rainobj::StationRecord> records(const std::vector<rainobj::sample::StationRecord>& in) {
  std::vector<rainobj::StationRecord> out;
  out.reserve(in.size());
  for (const auto& r : in)
    out.push_back({static_cast<float>(r.id), r.lon, r.lat, r.altitude, r.value});
  return out;
}

// The case files of the dense network: the day's observation and list, and `members` forecasts.
void write_ensemble(const fs::path& dir, int members) {
  rainobj::sample::CaseOptions opt;
  // The seed stays fixed over the loop and only the error stream changes with m, so the members
  // are forecasts of one case.
  opt.seed = 13;
  opt.network_stations = 60000;
  opt.kept_target = 10000;
  for (int m = 0; m < members; ++m) {
    opt.errors.stream = static_cast<std::uint64_t>(m);
    const rainobj::sample::Case c = rainobj::sample::generate_case(opt);
    if (m == 0) {
      rainobj::sample::write_case(c, dir);  // observation, list (and member 0's forecast)
      // The members get files of their own below, member 0 included, so the forecast that comes
      // with the case is removed.
      fs::remove(dir / "12072020.036");
    }
    char name[32];
    // Member 7 becomes m07.036. The names must agree with the pattern in ensemble_input, which
    // looks for these files.
    std::snprintf(name, sizeof name, "m%02d.036", m);
    write_text(dir / name, rainobj::station_file_text(records(c.forecast), name));
  }
}

// Members 0 to members - 1 share one observation and one station list. A count smaller than the
// one written simply uses the first files.
rainobj::EnsembleInput ensemble_input(const fs::path& dir, int members, int threads) {
  rainobj::EnsembleInput input;
  input.case_input.observed = rainobj::StationSource::file(dir / "12072208.000");
  input.case_input.station_list = rainobj::StationListSource::file(dir / "sta2513.dat");
  for (int m = 0; m < members; ++m) {
    input.members.push_back(
        rainobj::StationSource::file(dir / *rainobj::member_file_name("m{member:02}.036", m)));
  }
  input.threads = threads;
  return input;
}

// One call in a child: its seconds on standard output, its peak memory from wait4.
void measure(const char* what, const rainobj::EnsembleInput& input, int repeats) {
  // Larger than a run can take, so the first repeat sets both the best time and its figures.
  double best = 1e30;
  long peak_kib = 0;
  std::string figures;
  for (int k = 0; k < repeats; ++k) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    // Each repeat has its own child because ru_maxrss is a high-water mark for the life of a
    // process: a second run in the same one could never show less than the first.
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipe_ends[0]);
      try {
        // The clock covers the verify_ensemble call alone, not the fork or the formatting of the
        // line.
        const auto t0 = Clock::now();
        const rainobj::EnsembleResult r = rainobj::verify_ensemble(input);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        char line[256];
        // Seconds come first, where the parent's atof finds them, and the rest must keep the order
        // of the sscanf after the loop. A score without a value is sent as -1.
        const int n = std::snprintf(line, sizeof line, "%.3f %lld %lld %zu %.4f %.4f %.4f", seconds,
                                    static_cast<long long>(r.scores.stations),
                                    static_cast<long long>(r.scores.obs_above), r.objects.size(),
                                    r.scores.brier.value_or(-1), r.scores.bss.value_or(-1),
                                    r.scores.roc_area.value_or(-1));
        // The child leaves through _exit in each case, since a normal exit would flush the copy of
        // the parent's unwritten output and print it twice. Status 2 marks a short write.
        if (::write(pipe_ends[1], line, static_cast<std::size_t>(n)) != n) ::_exit(2);
        ::_exit(0);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_ensemble: %s\n", error.what());
        ::_exit(1);
      }
    }
    ::close(pipe_ends[1]);
    char buffer[256] = {};
    // The parent has closed its write end, so a child that ends without writing gives 0 here
    // instead of blocking the read. One byte is left unread to keep the text zero-terminated.
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer - 1);
    ::close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // The child has been waited for by now. Death by a signal, a status other than 0 and an empty
    // pipe all count as a failed run.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got <= 0) {
      throw std::runtime_error(std::string(what) + ": the run failed");
    }
    // atof stops at the first blank, so it takes just the seconds from the line.
    const double seconds = std::atof(buffer);
    if (seconds < best) {
      best = seconds;
      figures = buffer;
    }
    // Time is the smallest of the repeats but memory the largest.
    peak_kib = std::max(peak_kib, usage.ru_maxrss);
  }
  double seconds = 0, brier = 0, bss = 0, roc = 0;
  long long stations = 0, above = 0;
  std::size_t objects = 0;
  std::sscanf(figures.c_str(), "%lf %lld %lld %zu %lf %lf %lf", &seconds, &stations, &above,
              &objects, &brier, &bss, &roc);
  // Linux gives ru_maxrss in KiB, so 524288 prints as 512.0 MiB.
  std::printf(
      "%-28s %7.3f s  peak %6.1f MiB  (%lld stations compared, %lld observed above, "
      "%zu observed objects; Brier %.4f, BSS %.4f, ROC area %.4f)\n",
      what, seconds, static_cast<double>(peak_kib) / 1024.0, stations, above, objects, brier, bss,
      roc);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number; the lower bounds then make it 1 member, 0 threads
  // or 1 repeat.
  const int members = argc > 1 ? std::max(1, std::atoi(argv[1])) : 51;
  const int threads = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // The process id keeps two benchmarks running at once out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("bench_ensemble." + std::to_string(::getpid()));
  try {
    fs::create_directories(dir);
    std::printf("generating the dense network and %d members in %s ...\n", members,
                dir.string().c_str());
    // Output to a file or pipe is buffered, and this line would otherwise appear only after the
    // long generation.
    std::fflush(stdout);
    write_ensemble(dir, members);
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("machine: %u cores; members run in %d threads (best of %d)\n", cores,
                threads == 0 ? static_cast<int>(cores) : threads, repeats);
    // Uses m00.036 alone, as the base against which the cost of the full ensemble is read.
    measure("one member (the case alone)", ensemble_input(dir, 1, threads), repeats);
    const std::string label = std::to_string(members) + " members";
    measure(label.c_str(), ensemble_input(dir, members, threads), repeats);
    std::printf("goal: %d members under 2 s per case, under 1024 MiB\n", members);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_ensemble: %s\n", error.what());
    // The return below skips the removal at the end, so the failure path clears the folder itself.
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
