// Rain events on the dense network: hourly fields of 60000 stations with about 10000 above the
// threshold each hour (eight storms moving across the domain; the forecast an hour late and
// half a degree off), verified, linked and matched for 6, 12 and 24 hours, each length in a
// child process. Prints the time (the per-time cases, then linking and matching alone), the
// peak memory beyond the inputs per kept station-hour, and the growth with the number of
// times. Goals: 24 hours under 1 s, under 2 KB per kept station-hour, growth near linear.
//
// usage: bench_events
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "rainobj/events.h"
#include "rainobj/rainobj.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Storm {
  double lon, lat, dlon, dlat;  // position at hour 0, motion per hour
};

constexpr float kThreshold = 10.0f;  // mm/h

// The amount at each station at hour h: the largest of the storms' bell shapes.
std::vector<rainobj::StationRecord> field(const std::vector<rainobj::StationRecord>& network,
                                          const std::vector<Storm>& storms, double h,
                                          double offset) {
  std::vector<rainobj::StationRecord> out = network;
  for (rainobj::StationRecord& r : out) {
    double value = 0.0;
    for (const Storm& s : storms) {
      const double x = r.lon - (s.lon + s.dlon * h + offset), y = r.lat - (s.lat + s.dlat * h);
      value = std::max(value, 30.0 * std::exp(-(x * x + y * y) / (2.0 * 1.6 * 1.6)));
    }
    r.precip = static_cast<float>(value);
  }
  return out;
}

struct Figures {
  double total = 0.0, linking = 0.0;
  long kept = 0, rss_kib = 0, base_kib = 0;
  int obs_events = 0, fcst_events = 0, pairs = 0;
};

Figures run(int hours, int jobs) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> lon(95.0, 125.0), lat(18.0, 45.0);
  std::vector<rainobj::StationRecord> network(60000);
  for (std::size_t k = 0; k < network.size(); ++k) {
    network[k].station_id = static_cast<float>(k + 1);
    network[k].lon = static_cast<float>(lon(rng));
    network[k].lat = static_cast<float>(lat(rng));
  }
  std::vector<Storm> storms;
  // Eight storms of about 1200 stations each, far enough apart to stay eight objects.
  for (int k = 0; k < 8; ++k) {
    storms.push_back({97.0 + 8.0 * (k % 4), 24.0 + 12.0 * (k / 4), 0.25, 0.05 * (k % 3)});
  }
  rainobj::Sequence sequence;
  for (int h = 0; h < hours; ++h) {
    rainobj::SequenceStep step;
    step.time = h * 60;
    step.input.observed = rainobj::StationSource::records(field(network, storms, h, 0.0), "obs");
    step.input.forecast =
        rainobj::StationSource::records(field(network, storms, h - 1, 0.5), "fcst");
    step.input.station_list = rainobj::StationListSource::stations({}, "none");
    step.input.settings.threshold = kThreshold;
    sequence.steps.push_back(std::move(step));
  }
  Figures f;
  f.base_kib = peak_rss_kib();
  std::vector<rainobj::StepObjects> obs, fcst;
  const auto t0 = Clock::now();
  rainobj::EventSettings settings;
  settings.jobs = jobs;
  const rainobj::EventsResult result = rainobj::verify_events(sequence, settings);
  f.total = seconds_since(t0);
  f.rss_kib = peak_rss_kib();
  for (const rainobj::Event& e : result.obs_events) {
    for (const auto& p : e.track) f.kept += p.stations;
  }
  for (const rainobj::Event& e : result.fcst_events) {
    for (const auto& p : e.track) f.kept += p.stations;
  }
  f.obs_events = static_cast<int>(result.obs_events.size());
  f.fcst_events = static_cast<int>(result.fcst_events.size());
  f.pairs = static_cast<int>(result.pairs.size());
  // Linking and matching alone, on the steps' objects.
  sequence.steps.resize(static_cast<std::size_t>(hours));
  (void)rainobj::verify_events(sequence, {},
                               [&](const rainobj::SequenceStep& s, const rainobj::CaseResult& r) {
                                 obs.push_back({s.time, r.settings.radius, r.observed.identified});
                                 fcst.push_back({s.time, r.settings.radius, r.forecast.identified});
                               });
  const auto t1 = Clock::now();
  const auto o = rainobj::link_events(obs, rainobj::EventSide::kObserved, 0.3f);
  const auto fc = rainobj::link_events(fcst, rainobj::EventSide::kForecast, 0.3f);
  (void)rainobj::match_events(o, obs, fc, fcst, {});
  f.linking = seconds_since(t1);
  return f;
}

}  // namespace

int main() {
  std::printf(
      "hours  total_s  link_match_s  kept_station_hours  events(obs/fcst)  pairs  "
      "peak_MiB_beyond_inputs  bytes_per_kept_station_hour\n");
  double first_total = 0.0;
  int first_hours = 0;
  // The lengths with the default threads (one per core), then 24 hours in one thread.
  const std::pair<int, int> runs[] = {{6, 0}, {12, 0}, {24, 0}, {24, 1}};
  for (const auto& [hours, jobs] : runs) {
    int pipe_fd[2];
    if (pipe(pipe_fd) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
      close(pipe_fd[0]);
      const Figures f = run(hours, jobs);
      if (write(pipe_fd[1], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) _exit(1);
      _exit(0);
    }
    close(pipe_fd[1]);
    Figures f;
    const bool got = read(pipe_fd[0], &f, sizeof f) == static_cast<ssize_t>(sizeof f);
    close(pipe_fd[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!got) {
      std::printf("%5d  failed\n", hours);
      continue;
    }
    const double beyond = static_cast<double>(f.rss_kib - f.base_kib) * 1024.0;
    if (jobs == 1) std::printf("one thread:\n");
    std::printf("%5d  %7.3f  %12.3f  %18ld  %7d/%-8d  %5d  %22.1f  %27.0f\n", hours, f.total,
                f.linking, f.kept, f.obs_events, f.fcst_events, f.pairs, beyond / 1048576.0,
                f.kept > 0 ? beyond / static_cast<double>(f.kept) : 0.0);
    if (jobs == 1) continue;
    if (first_hours == 0) {
      first_hours = hours;
      first_total = f.total;
    } else {
      std::printf("       growth from %d to %d hours: time x %.2f for times x %.2f\n", first_hours,
                  hours, f.total / first_total,
                  static_cast<double>(hours) / static_cast<double>(first_hours));
    }
  }
  return 0;
}
