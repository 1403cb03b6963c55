// Matching benchmark: OB_MAT2 against the literal algorithm on generated cases, with the ratio,
// and the fast matcher alone on a 500-objects-per-side stress case. Prints its figures; every
// case also checks that both give the same bits.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/station_table.h"
#include "identification/object_identification.h"
#include "literal/literal_matching.h"
#include "matching/pair_matching.h"
#include "previous/previous_matching.h"
#include "sample_generator/sample_generator.h"

namespace {

using namespace rainobj;

struct Side {
  StationTable table;
  int nrow = 0;
  int nobj = 0;
};

struct Input {
  std::string name;
  Side ob, ec;
  float radius = 2.0f;
};

struct Output {
  Side ob, ec;
  int npair = 0;
};

template <class Matcher>
Output match(const Input& in, Matcher matcher) {
  Output out{in.ob, in.ec, 0};
  const float min_rate = 0.3f, radius = in.radius;
  matcher(min_rate, radius, out.npair, out.ob.nobj, out.ob.nrow, out.ob.table, out.ec.nobj,
          out.ec.nrow, out.ec.table);
  return out;
}

bool same(const Output& a, const Output& b) {
  const auto bits = [](const StationTable& x, const StationTable& y) {
    return x.values().size() == y.values().size() &&
           std::memcmp(x.values().data(), y.values().data(), x.values().size() * sizeof(float)) ==
               0;
  };
  return a.npair == b.npair && a.ob.nobj == b.ob.nobj && a.ec.nobj == b.ec.nobj &&
         bits(a.ob.table, b.ob.table) && bits(a.ec.table, b.ec.table);
}

template <class F>
double seconds(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of `repeat` runs of a matcher.
template <class Matcher>
double best_seconds(const Input& in, int repeat, Output& out, Matcher matcher) {
  double best = 1e30;
  for (int k = 0; k < repeat; ++k)
    best = std::min(best, seconds([&] { out = match(in, matcher); }));
  return best;
}

double fast_seconds(const Input& in, int repeat, Output& out) {
  return best_seconds(in, repeat, out, OB_MAT2);
}

// The stations of a generated case, identified as the run identifies them.
Input generated(const std::string& name, const sample::CaseOptions& options) {
  const sample::Case c = sample::generate_case(options);
  Input in{name, {}, {}};
  const float threshold = 50.0f, radius = 2.0f;
  const float rate_ob = 0.3f, rate_ec = 0.2f;
  in.ob.table = sample::kept_table(c.observed, threshold, in.ob.nrow);
  in.ec.table = sample::kept_table(c.forecast, threshold, in.ec.nrow);
  OBJE_STA_COM(rate_ob, radius, in.ob.nobj, in.ob.nrow, in.ob.table);
  OBJE_STA_COM(rate_ec, radius, in.ec.nobj, in.ec.nrow, in.ec.table);
  return in;
}

// 500 small objects per side on a 25 x 20 grid of cells 2.5 degrees apart (70 x 55 degrees):
// each forecast object is its observed cell shifted by up to half a degree, sometimes split in
// two; objects are numbered 1..500 in row order.
Input stress() {
  std::mt19937 rng(500);
  const auto step = [&](int span) {
    return 0.25f * static_cast<float>(static_cast<int>(rng() % (2 * span + 1)) - span);
  };
  Input in{"stress: 500 small objects per side", {}, {}};
  std::vector<std::vector<std::pair<float, float>>> ob, ec;
  for (int cx = 0; cx < 25; ++cx) {
    for (int cy = 0; cy < 20; ++cy) {
      const float lon = 75.0f + 2.5f * static_cast<float>(cx) + step(1);
      const float lat = 15.0f + 2.5f * static_cast<float>(cy) + step(1);
      const int n = 1 + static_cast<int>(rng() % 4);
      std::vector<std::pair<float, float>> cell;
      for (int k = 0; k < n; ++k) cell.push_back({lon + step(2), lat + step(2)});
      ob.push_back(cell);
      const float dx = step(2), dy = step(2);
      std::vector<std::pair<float, float>> moved;
      for (auto [x, y] : cell) moved.push_back({x + dx, y + dy});
      ec.push_back(moved);
    }
  }
  // Splits make the forecast side larger; drop cells at random to bring it back to 500.
  for (std::size_t k = 0; k < ec.size(); ++k) {
    if (ec[k].size() >= 2 && rng() % 5 == 0) {
      ec.push_back(std::vector<std::pair<float, float>>(ec[k].begin() + 1, ec[k].end()));
      ec[k].resize(1);
    }
  }
  std::shuffle(ec.begin(), ec.end(), rng);
  ec.resize(500);
  for (auto [objects, side, base] :
       {std::tuple{&ob, &in.ob, 0.0f}, std::tuple{&ec, &in.ec, 100000.0f}}) {
    int rows = 0;
    for (const auto& o : *objects) rows += static_cast<int>(o.size());
    side->table = StationTable(std::max(rows, kMaxStations));
    for (std::size_t k = 0; k < objects->size(); ++k) {
      for (auto [x, y] : (*objects)[k]) {
        ++side->nrow;
        side->table.station_id(side->nrow) = base + static_cast<float>(side->nrow);
        side->table.lon(side->nrow) = x;
        side->table.lat(side->nrow) = y;
        side->table.object_no(side->nrow) = static_cast<float>(k + 1);
        side->table.value(side->nrow) = 60.0f;
      }
    }
    side->nobj = static_cast<int>(objects->size());
  }
  return in;
}

// The whole-run benchmark's dense families, identified as the run identifies them: n stations
// on one line as both sides (forecast merge rate 1), or n random over 60 x 30 degrees as both
// sides with radius 0.05.
Input dense_family(bool line, int n) {
  std::mt19937 g(12345u + static_cast<unsigned>(n));
  std::uniform_real_distribution<float> lon(80.0f, 140.0f), lat(15.0f, 45.0f);
  Input in{(line ? "line, " : "radius 0.05, ") + std::to_string(n) + " stations", {}, {}};
  in.radius = line ? 2.0f : 0.05f;
  std::vector<std::pair<float, float>> points;
  for (int k = 0; k < n; ++k) {
    if (line) {
      points.push_back(
          {80.0f + 0.001f * static_cast<float>(k), 20.0f + 0.0005f * static_cast<float>(k)});
    } else {
      const float x = lon(g);
      points.push_back({x, lat(g)});
    }
  }
  for (auto [side, base, rate] :
       {std::tuple{&in.ob, 100000.0f, 0.3f}, std::tuple{&in.ec, 100000.0f, line ? 1.0f : 0.2f}}) {
    side->table = StationTable(std::max(n, kMaxStations));
    side->nrow = n;
    for (int k = 1; k <= n; ++k) {
      side->table.station_id(k) = base + static_cast<float>(k - 1);
      side->table.lon(k) = points[static_cast<std::size_t>(k - 1)].first;
      side->table.lat(k) = points[static_cast<std::size_t>(k - 1)].second;
      side->table.object_no(k) = 0.0f;
      side->table.value(k) = 60.0f + static_cast<float>((k - 1) % 100);
    }
    OBJE_STA_COM(rate, in.radius, side->nobj, side->nrow, side->table);
  }
  return in;
}

}  // namespace

int main() {
  std::vector<Input> cases;
  {
    sample::CaseOptions big;
    big.seed = 3;
    big.kept_target = 300;
    big.pattern = sample::RainPattern::events;
    cases.push_back(generated("big event (events pattern, seed 3)", big));
  }
  for (std::uint32_t seed : {1u, 2u, 5u}) {
    sample::CaseOptions scattered;
    scattered.seed = seed;
    scattered.kept_target = 400;
    scattered.pattern = sample::RainPattern::scattered;
    cases.push_back(generated("scattered cells, seed " + std::to_string(seed), scattered));
  }

  // previous s: the fast matcher before it scaled (kept as a test oracle), for comparison.
  std::printf("%-40s %6s %6s %6s %6s %6s %11s %11s %11s %8s %s\n", "case", "rows", "rows", "objs",
              "objs", "pairs", "literal s", "previous s", "fast s", "ratio", "same");
  std::printf("%-40s %6s %6s %6s %6s\n", "", "ob", "ec", "ob", "ec");
  for (const Input& in : cases) {
    Output slow, fast;
    const double t_slow = seconds([&] { slow = match(in, literal::OB_MAT2); });
    Output before;
    const double t_before = best_seconds(in, 5, before, previous::OB_MAT2);
    const double t_fast = fast_seconds(in, 5, fast);
    std::printf("%-40s %6d %6d %6d %6d %6d %11.4f %11.6f %11.6f %8.0f %s\n", in.name.c_str(),
                in.ob.nrow, in.ec.nrow, in.ob.nobj, in.ec.nobj, fast.npair, t_slow, t_before,
                t_fast, t_slow / t_fast, same(slow, fast) && same(before, fast) ? "yes" : "NO");
  }
  const Input big = stress();
  Output out;
  Output before;
  const double t_before = best_seconds(big, 3, before, previous::OB_MAT2);
  const double t = fast_seconds(big, 3, out);
  std::printf("%-40s %6d %6d %6d %6d %6d %11s %11.6f %11.6f %8s %s\n", big.name.c_str(),
              big.ob.nrow, big.ec.nrow, big.ob.nobj, big.ec.nobj, out.npair, "-", t_before, t, "-",
              same(before, out) ? "yes (literal not run)" : "NO");

  // The matching stage of the whole-run benchmark's dense families alone.
  for (const bool line : {true, false}) {
    for (const int n : {10000, 100000}) {
      const Input in = dense_family(line, n);
      Output result;
      const double t_dense = fast_seconds(in, n > 10000 ? 1 : 3, result);
      std::printf("%-40s %6d %6d %6d %6d %6d %11s %11s %11.6f\n", in.name.c_str(), in.ob.nrow,
                  in.ec.nrow, in.ob.nobj, in.ec.nobj, result.npair, "-", "-", t_dense);
    }
  }
  return 0;
}
