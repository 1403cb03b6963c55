// Generated cases for the benchmarks and the bundled sample.
//
// A case is a station network over China, denser towards the east and south-east as the real
// observing network is, and two station files on it: observed rain with a few heavy-rain
// systems (frontal bands, convective clusters, a typhoon), or many small cells on a jittered
// lattice, and a forecast with the same systems displaced, distorted and rescaled, one missed
// and one false alarm.
//
// Every number comes from one splitmix64 stream per purpose and from float arithmetic limited
// to + - * / and sqrt, which IEEE 754 rounds exactly; directions come from the half-angle
// tangent instead of sin and cos, whose results differ between maths libraries. Sorts break
// ties by station index, so their result does not depend on the standard library either.
#include "sample_generator/sample_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>

namespace rainobj::sample {
namespace {

// Heavy rain as the reader keeps it: above 50.0 once rounded to one decimal, so the generator
// aims its amplitudes at the midpoint between 50.0 and 50.1.
constexpr float kHeavy = 50.05f;

class Rng {
 public:
  Rng(std::uint32_t seed, std::uint64_t stream)
      : state_(static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull ^
               stream * 0xD1B54A32D192ED03ull) {}

  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1), exact: 24 random bits scaled by a power of two.
  float unit() { return static_cast<float>(next() >> 40) * 0x1p-24f; }
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
  int below(int n) { return static_cast<int>((next() >> 33) % static_cast<std::uint64_t>(n)); }
  bool chance(float p) { return unit() < p; }

 private:
  std::uint64_t state_;
};

// Streams, so that e.g. a different kept_target leaves the network unchanged.
enum Stream : std::uint64_t {
  kNetworkStream = 1,
  kObservedStream = 2,
  kForecastStream = 3,
  kObservedLightStream = 4,
  kForecastLightStream = 5,
  kFloorStream = 6,
};

// A unit vector from the tangent of half its angle: (1 - t^2, 2t) / (1 + t^2).
struct Dir {
  float c = 1.0f;
  float s = 0.0f;
};
Dir half_tan_dir(float t) {
  const float d = 1.0f + t * t;
  return {(1.0f - t * t) / d, (2.0f * t) / d};
}
Dir compose(Dir a, Dir b) { return {a.c * b.c - a.s * b.s, a.s * b.c + a.c * b.s}; }
// Any direction: a half-angle tangent in [-1, 1) covers a half circle, the sign the rest.
Dir random_dir(Rng& rng) {
  Dir d = half_tan_dir(rng.range(-1.0f, 1.0f));
  if (rng.chance(0.5f)) d = {-d.c, -d.s};
  return d;
}
// A turn whose half-angle tangent lies in [lo, hi], either way round.
Dir random_turn(Rng& rng, float lo, float hi) {
  const float t = rng.range(lo, hi);
  return half_tan_dir(rng.chance(0.5f) ? t : -t);
}

// ---------------------------------------------------------------------------------------------
// Network

// A coarse outline of mainland China (lon, lat), south border eastwards, the coast northwards,
// the northern border westwards; and Hainan.
constexpr float kMainland[][2] = {
    {73.5f, 39.4f},  {74.9f, 37.2f},  {77.8f, 35.5f},  {78.5f, 34.5f},  {79.3f, 32.5f},
    {81.0f, 30.2f},  {85.0f, 28.3f},  {88.0f, 27.9f},  {89.5f, 28.0f},  {92.0f, 27.8f},
    {95.5f, 29.0f},  {97.0f, 28.2f},  {98.5f, 27.5f},  {98.2f, 25.0f},  {97.6f, 23.9f},
    {99.2f, 22.1f},  {101.2f, 21.2f}, {102.0f, 22.4f}, {105.3f, 23.3f}, {106.6f, 22.0f},
    {108.0f, 21.5f}, {109.8f, 21.4f}, {110.2f, 20.2f}, {110.6f, 21.0f}, {111.5f, 21.5f},
    {113.5f, 22.2f}, {115.5f, 22.7f}, {117.2f, 23.6f}, {119.0f, 25.2f}, {120.2f, 26.6f},
    {121.9f, 29.0f}, {121.9f, 30.8f}, {121.0f, 32.2f}, {120.3f, 34.3f}, {119.2f, 35.0f},
    {120.3f, 36.1f}, {122.5f, 37.2f}, {120.8f, 37.8f}, {119.0f, 37.2f}, {117.8f, 38.6f},
    {119.6f, 39.9f}, {121.0f, 40.8f}, {122.2f, 40.5f}, {121.2f, 38.8f}, {124.3f, 39.9f},
    {126.0f, 41.4f}, {128.2f, 42.0f}, {130.6f, 42.4f}, {131.2f, 44.9f}, {132.5f, 45.2f},
    {133.9f, 46.3f}, {134.8f, 48.3f}, {132.5f, 47.7f}, {130.7f, 48.9f}, {127.5f, 49.8f},
    {125.8f, 52.6f}, {123.5f, 53.5f}, {120.8f, 53.2f}, {117.8f, 49.5f}, {116.0f, 47.8f},
    {112.0f, 45.1f}, {111.0f, 43.5f}, {107.0f, 42.0f}, {105.0f, 41.6f}, {101.0f, 42.5f},
    {96.5f, 42.8f},  {95.3f, 44.3f},  {91.0f, 45.3f},  {90.6f, 47.5f},  {88.0f, 48.8f},
    {87.0f, 49.1f},  {85.5f, 47.0f},  {83.0f, 47.2f},  {82.5f, 45.4f},  {80.2f, 45.0f},
    {80.5f, 42.9f},  {76.5f, 40.5f},
};
constexpr float kHainan[][2] = {
    {108.6f, 19.1f}, {109.6f, 18.2f}, {110.5f, 18.6f}, {111.0f, 19.6f},
    {110.6f, 20.1f}, {109.6f, 20.0f}, {108.7f, 19.6f},
};

template <std::size_t N>
bool inside(const float (&poly)[N][2], float x, float y) {
  bool in = false;
  for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
    const float xi = poly[i][0], yi = poly[i][1], xj = poly[j][0], yj = poly[j][1];
    if ((yi > y) != (yj > y) && x < xi + (y - yi) / (yj - yi) * (xj - xi)) in = !in;
  }
  return in;
}

float clamp01(float x) { return std::min(1.0f, std::max(0.0f, x)); }

// Relative station density: sparse on the western plateaus and deserts, full from about 118 E
// in the south, half in the far north-east.
float density(float lon, float lat) {
  const float east = clamp01((lon - 78.0f) / 40.0f);
  const float south = 1.0f - 0.5f * clamp01((lat - 34.0f) / 18.0f);
  return 0.03f + 0.97f * (east * east) * south;
}

// 1 - r^2 inside the unit circle of the scaled offsets, 0 outside.
float dome(float x, float y) {
  const float q = x * x + y * y;
  return q < 1.0f ? 1.0f - q : 0.0f;
}
float plateau(float x, float y) { return std::min(1.0f, 1.6f * dome(x, y)); }

// Metres: rising from the coast to the west, with the Tibetan, Yunnan-Guizhou, Loess and
// Mongolian plateaus and the main hill ranges on top.
float altitude_at(float lon, float lat, Rng& rng) {
  float h = 4.0f + 22.0f * std::max(0.0f, 118.0f - lon);
  h = h + 3900.0f * plateau((lon - 88.0f) / 14.0f, (lat - 32.5f) / 6.5f);
  h = h + 1300.0f * plateau((lon - 103.5f) / 4.5f, (lat - 25.5f) / 3.5f);
  h = h + 900.0f * plateau((lon - 107.5f) / 5.0f, (lat - 37.0f) / 3.0f);
  h = h + 900.0f * plateau((lon - 112.0f) / 11.0f, (lat - 43.5f) / 3.5f);
  // Hills of the North-East (Greater Khingan, Changbai) and of the south-east.
  h = h + 550.0f * plateau((lon - 122.0f) / 3.5f, (lat - 49.0f) / 4.5f);
  h = h + 500.0f * plateau((lon - 128.0f) / 3.0f, (lat - 43.5f) / 3.0f);
  h = h + 250.0f * plateau((lon - 116.0f) / 4.0f, (lat - 26.0f) / 3.0f);
  h = h * rng.range(0.8f, 1.2f) + rng.range(0.0f, 3.0f);
  return std::max(1.0f, h);
}

int to_tenths(float v) {
  if (!(v >= 0.0f)) return 0;
  if (v > 1.0e6f) return 10000000;
  return static_cast<int>(v * 10.0f + 0.5f);
}

struct Site {
  int lon_min = 0;  // whole minutes east
  int lat_min = 0;  // whole minutes north
  int alt_tenths = 0;
};

// Ids as the network is numbered, roughly north to south: 5 digits from 50001 while they fit,
// 6 digits from 100001 beyond.
int station_id(int k, int n) {
  if (n <= 9999) return 50001 + static_cast<int>(static_cast<long long>(k) * 9998 / n);
  if (n <= 899999) return 100001 + static_cast<int>(static_cast<long long>(k) * 899998 / n);
  return 100001 + k;
}

std::vector<Site> make_sites(std::uint32_t seed, int n) {
  Rng rng(seed, kNetworkStream);
  std::vector<Site> sites;
  sites.reserve(static_cast<std::size_t>(n));
  std::unordered_set<std::uint32_t> taken;
  taken.reserve(static_cast<std::size_t>(n) * 2);
  while (static_cast<int>(sites.size()) < n) {
    const int lon_min = static_cast<int>(rng.range(73.0f, 135.0f) * 60.0f + 0.5f);
    const int lat_min = static_cast<int>(rng.range(18.0f, 54.0f) * 60.0f + 0.5f);
    const float u = rng.unit();
    const float lon = static_cast<float>(lon_min) / 60.0f;
    const float lat = static_cast<float>(lat_min) / 60.0f;
    // The cheap density test first; the outcome does not depend on the order.
    if (u >= density(lon, lat)) continue;
    if (!inside(kMainland, lon, lat) && !inside(kHainan, lon, lat)) continue;
    if (!taken
             .insert(static_cast<std::uint32_t>(lon_min) * 4096u +
                     static_cast<std::uint32_t>(lat_min))
             .second)
      continue;
    sites.push_back({lon_min, lat_min, to_tenths(altitude_at(lon, lat, rng))});
  }
  std::sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) {
    if (a.lat_min != b.lat_min) return a.lat_min > b.lat_min;
    return a.lon_min < b.lon_min;
  });
  return sites;
}

// ---------------------------------------------------------------------------------------------
// Rain fields

struct Point {
  float lon = 0.0f;
  float lat = 0.0f;
};

// An elliptic patch: semi-axes a (along dir) and b, in degrees.
struct Patch {
  float cx = 0.0f;
  float cy = 0.0f;
  float a = 1.0f;
  float b = 1.0f;
  Dir dir;

  // Squared scaled distance: 1 on the patch's edge.
  float q(Point p) const {
    const float dx = p.lon - cx;
    const float dy = p.lat - cy;
    const float u = (dx * dir.c + dy * dir.s) / a;
    const float v = (dy * dir.c - dx * dir.s) / b;
    return u * u + v * v;
  }
};

// (1 - q)^2 inside the patch: smooth at the edge, so the area above a level shrinks gradually
// as the level rises.
float bell(float q) { return q < 1.0f ? (1.0f - q) * (1.0f - q) : 0.0f; }

// A cell embedded in a system, placed in the system's own frame so it follows the system when
// the forecast moves, stretches or turns it.
struct Embedded {
  float u = 0.0f;       // along the major axis, in units of a
  float v = 0.0f;       // across, in units of b
  float radius = 0.5f;  // in units of b
  float weight = 0.5f;
};

struct System {
  Patch main;
  std::vector<Embedded> cells;
  float amp = 0.0f;  // per-system scale, set so the system alone reaches its share

  float raw(Point p) const {
    float r = bell(main.q(p));
    for (const Embedded& e : cells) {
      Patch cell;
      cell.cx = main.cx + e.u * main.a * main.dir.c - e.v * main.b * main.dir.s;
      cell.cy = main.cy + e.u * main.a * main.dir.s + e.v * main.b * main.dir.c;
      cell.a = e.radius * main.b;
      cell.b = cell.a;
      r = r + e.weight * bell(cell.q(p));
    }
    return r;
  }
};

std::vector<Point> points_of(const std::vector<Site>& sites) {
  std::vector<Point> pts;
  pts.reserve(sites.size());
  for (const Site& s : sites)
    pts.push_back({static_cast<float>(s.lon_min) / 60.0f, static_cast<float>(s.lat_min) / 60.0f});
  return pts;
}

// The scale at which exactly k of the stations exceed kHeavy, given each station's threshold
// scale (kHeavy minus its light rain, over its raw heavy rain): the midpoint between the k-th
// and the (k+1)-th smallest threshold.
float choose_scale(std::vector<float> thresholds, int k) {
  if (thresholds.empty()) return 0.0f;
  std::sort(thresholds.begin(), thresholds.end());
  const int n = static_cast<int>(thresholds.size());
  if (k <= 0) return thresholds[0] * 0.5f;
  if (k >= n) return thresholds[static_cast<std::size_t>(n - 1)] * 1.05f;
  const float lo = thresholds[static_cast<std::size_t>(k - 1)];
  const float hi = thresholds[static_cast<std::size_t>(k)];
  if (!(hi < 3.0e38f)) return lo * 1.3f;
  return (lo + hi) * 0.5f;
}

// Grows or shrinks the system, shape kept, until about `support` stations lie inside its main
// patch: the sizes drawn suit a 2513-station network and a few hundred heavy stations, other
// densities and targets need other sizes. Never beyond a third or three times the drawn size,
// so a system stays what it is; the floor of raw_heavy covers larger targets.
void fit_size(System& s, const std::vector<Point>& pts, int support) {
  const float a0 = s.main.a;
  const float b0 = s.main.b;
  float g = 1.0f;
  for (int iter = 0; iter < 4; ++iter) {
    int inside_count = 0;
    for (const Point& p : pts)
      if (s.main.q(p) < 1.0f) ++inside_count;
    const float want = static_cast<float>(std::max(support, 1));
    const float have = static_cast<float>(inside_count);
    g = inside_count == 0 ? g * 1.5f : g * std::sqrt(want / have);
    g = std::min(3.0f, std::max(1.0f / 3.0f, g));
    s.main.a = a0 * g;
    s.main.b = b0 * g;
  }
}

// Sets the system's amp so that, alone, about `share` stations reach 1.0. A system with fewer
// stations under its core than its share stops at a fifth of its peak: reaching further out
// would only blow up its peak, not add stations.
void normalise(System& s, const std::vector<Point>& pts, int share) {
  std::vector<float> inv;
  for (const Point& p : pts) {
    const float r = s.raw(p);
    if (r > 0.0f) inv.push_back(1.0f / r);
  }
  if (inv.empty()) {
    s.amp = 0.0f;
    return;
  }
  const int k = std::min(std::max(share, 1), static_cast<int>(inv.size()));
  std::sort(inv.begin(), inv.end());
  s.amp = std::min(inv[static_cast<std::size_t>(k - 1)], 5.0f * inv[0]);
}

// Light rain: broad weak patches, clipped at zero, so most of the network is dry or drizzly
// and no station comes near the heavy threshold on its own.
std::vector<float> light_rain(const std::vector<Point>& pts, Rng& rng, int patches,
                              const std::vector<System>& systems) {
  std::vector<Patch> areas;
  std::vector<float> weights;
  for (int i = 0; i < patches; ++i) {
    Patch p;
    p.cx = rng.range(96.0f, 130.0f);
    p.cy = rng.range(21.0f, 50.0f);
    p.a = rng.range(2.5f, 7.0f);
    p.b = p.a * rng.range(0.5f, 1.0f);
    p.dir = random_dir(rng);
    areas.push_back(p);
    weights.push_back(rng.range(6.0f, 24.0f));
  }
  // Wide light rain around every heavy system.
  for (const System& s : systems) {
    Patch p = s.main;
    p.a = p.a * 2.2f + 1.0f;
    p.b = p.b * 2.2f + 1.0f;
    areas.push_back(p);
    weights.push_back(rng.range(12.0f, 28.0f));
  }
  std::vector<float> out;
  out.reserve(pts.size());
  for (const Point& pt : pts) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < areas.size(); ++i) sum = sum + weights[i] * bell(areas[i].q(pt));
    sum = sum + rng.range(-5.0f, 1.5f);
    out.push_back(std::min(35.0f, std::max(0.0f, sum)));
  }
  return out;
}

// Very high raw amounts bend towards 700: the kept set is unchanged, the values stay plausible
// when a target asks for nearly the whole network.
float saturate(float v) {
  if (v <= 250.0f) return v;
  const float x = v - 250.0f;
  return 250.0f + x / (1.0f + x / 450.0f);
}

// light + scale * raw, rounded to one decimal as the files hold it.
std::vector<float> combine(const std::vector<float>& light, const std::vector<float>& raw,
                           float scale) {
  std::vector<float> v(light.size());
  for (std::size_t i = 0; i < light.size(); ++i) {
    const float x = saturate(light[i] + scale * raw[i]);
    v[i] = static_cast<float>(to_tenths(x)) / 10.0f;
  }
  return v;
}

// Heavy rain of a list of systems plus a tiny positive floor, so that any target up to the
// whole network can be met; the floor grows towards the systems so a large target widens
// them rather than scattering kept stations at random.
std::vector<float> raw_heavy(const std::vector<System>& systems, const std::vector<Point>& pts,
                             const std::vector<float>& floor) {
  std::vector<float> raw(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    float r = 0.0f;
    float skirt = 0.0f;
    for (const System& s : systems) {
      if (s.amp == 0.0f) continue;
      r = r + s.amp * s.raw(pts[i]);
      skirt = skirt + 1.0f / (1.0f + s.main.q(pts[i]) * 0.05f);
    }
    raw[i] = r + 2.0e-4f * skirt + floor[i];
  }
  return raw;
}

std::vector<float> field_for_target(const std::vector<float>& light, const std::vector<float>& raw,
                                    int target) {
  std::vector<float> thresholds(light.size());
  for (std::size_t i = 0; i < light.size(); ++i) thresholds[i] = (kHeavy - light[i]) / raw[i];
  return combine(light, raw, choose_scale(std::move(thresholds), target));
}

// ---------------------------------------------------------------------------------------------
// The events pattern

System band(Rng& rng, float lon0, float lon1, float lat0, float lat1, float a0, float a1, float b0,
            float b1, float t0, float t1) {
  System s;
  s.main.cx = rng.range(lon0, lon1);
  s.main.cy = rng.range(lat0, lat1);
  s.main.a = rng.range(a0, a1);
  s.main.b = rng.range(b0, b1);
  s.main.dir = half_tan_dir(rng.range(t0, t1));
  const int cells = 3 + rng.below(2);
  for (int i = 0; i < cells; ++i)
    s.cells.push_back({rng.range(-0.7f, 0.7f), rng.range(-0.3f, 0.3f), rng.range(0.6f, 1.0f),
                       rng.range(0.5f, 1.0f)});
  return s;
}

System cluster(Rng& rng, float lon0, float lon1, float lat0, float lat1) {
  System s;
  s.main.cx = rng.range(lon0, lon1);
  s.main.cy = rng.range(lat0, lat1);
  s.main.a = rng.range(0.7f, 1.2f);
  s.main.b = s.main.a * rng.range(0.75f, 1.0f);
  s.main.dir = random_dir(rng);
  const int cells = 1 + rng.below(2);
  for (int i = 0; i < cells; ++i)
    s.cells.push_back({rng.range(-0.4f, 0.4f), rng.range(-0.4f, 0.4f), rng.range(0.4f, 0.7f),
                       rng.range(0.3f, 0.6f)});
  return s;
}

// A large, nearly round area with spiral rain bands around its core.
System typhoon(Rng& rng) {
  System s;
  s.main.cx = rng.range(112.0f, 117.5f);
  s.main.cy = rng.range(22.2f, 24.5f);
  s.main.a = rng.range(2.4f, 3.2f);
  s.main.b = s.main.a * rng.range(0.75f, 0.95f);
  s.main.dir = random_dir(rng);
  Dir arm = random_dir(rng);
  const Dir step = half_tan_dir(0.6f);  // about 62 degrees between bands
  for (int i = 0; i < 4; ++i) {
    const float r = 0.35f + 0.12f * static_cast<float>(i);
    s.cells.push_back({r * arm.c, r * arm.s, rng.range(0.35f, 0.5f), rng.range(0.4f, 0.7f)});
    arm = compose(arm, step);
  }
  return s;
}

int share_of(float fraction, int target) {
  return static_cast<int>(fraction * static_cast<float>(target) + 0.5f);
}

std::vector<float> random_floor(std::uint32_t seed, std::size_t n) {
  Rng rng(seed, kFloorStream);
  std::vector<float> floor(n);
  for (float& f : floor) f = 1.0e-5f * (1.0f + rng.unit());
  return floor;
}

void events(const CaseOptions& o, int forecast_target, const std::vector<Point>& pts,
            std::vector<float>& observed, std::vector<float>& forecast) {
  Rng rng(o.seed, kObservedStream);
  std::vector<System> obs;
  std::vector<float> shares;
  // Mei-yu front along the Yangtze, tilted a little north of east.
  obs.push_back(band(rng, 110.0f, 117.0f, 28.5f, 31.5f, 5.0f, 7.0f, 0.9f, 1.4f, 0.044f, 0.22f));
  shares.push_back(0.30f);
  // A shorter front over North China, tilted more steeply.
  obs.push_back(band(rng, 113.0f, 118.0f, 37.5f, 40.5f, 2.5f, 3.8f, 0.7f, 1.0f, 0.22f, 0.47f));
  shares.push_back(0.14f);
  obs.push_back(typhoon(rng));
  shares.push_back(0.32f);
  // Convective clusters: Sichuan basin, the North-East, Guizhou and Guangxi.
  obs.push_back(cluster(rng, 103.5f, 106.0f, 29.5f, 31.5f));
  obs.push_back(cluster(rng, 124.0f, 128.0f, 44.0f, 47.0f));
  obs.push_back(cluster(rng, 106.0f, 109.5f, 25.0f, 27.0f));
  for (int i = 0; i < 3; ++i) shares.push_back(0.08f);
  for (std::size_t i = 0; i < obs.size(); ++i) {
    const int share = share_of(shares[i], o.kept_target);
    fit_size(obs[i], pts, 2 * share);
    normalise(obs[i], pts, share);
  }

  // The forecast: each system moved a degree or two, stretched, turned and rescaled; one
  // cluster missed and one false alarm.
  const ForecastErrors& e = o.errors;
  Rng frng(o.seed, kForecastStream + 1000 * e.stream);
  const std::size_t missed = 3 + static_cast<std::size_t>(frng.below(3));
  std::vector<System> fc;
  for (std::size_t i = 0; i < obs.size(); ++i) {
    if (i == missed) continue;
    System s = obs[i];
    const Dir shift = random_dir(frng);
    const float dist = frng.range(e.shift_min, e.shift_max);
    s.main.cx = s.main.cx + dist * shift.c;
    s.main.cy = s.main.cy + dist * shift.s;
    s.main.a = s.main.a * frng.range(e.length_min, e.length_max);
    s.main.b = s.main.b * frng.range(e.width_min, e.width_max);
    s.main.dir = compose(s.main.dir,
                         random_turn(frng, e.turn_min, e.turn_max));  // 8 to 30 degrees by default
    s.amp = s.amp * frng.range(e.amp_min, e.amp_max);
    fc.push_back(s);
  }
  System alarm = frng.chance(0.5f) ? cluster(frng, 114.0f, 120.0f, 33.0f, 35.5f)
                                   : cluster(frng, 110.0f, 113.0f, 26.0f, 28.0f);
  fit_size(alarm, pts, 2 * share_of(0.08f, forecast_target));
  normalise(alarm, pts, share_of(0.08f, forecast_target));
  fc.push_back(alarm);

  const std::vector<float> floor = random_floor(o.seed, pts.size());
  Rng light_obs(o.seed, kObservedLightStream);
  Rng light_fc(o.seed, kForecastLightStream);
  observed = field_for_target(light_rain(pts, light_obs, 9, obs), raw_heavy(obs, pts, floor),
                              o.kept_target);
  forecast = field_for_target(light_rain(pts, light_fc, 7, fc), raw_heavy(fc, pts, floor),
                              forecast_target);
}

// ---------------------------------------------------------------------------------------------
// The scattered pattern

struct Shower {
  float cx = 0.0f;
  float cy = 0.0f;
  int stations = 1;  // stations above the threshold
};

constexpr float kLatticeStep = 2.5f;
constexpr float kLatticeJitter = 0.25f;  // neighbours end up 2 to 3 degrees apart
constexpr float kNearestAllowed = 0.8f;  // a cell needs a station this close to its centre
constexpr float kShowerReach = 1.2f;     // stations counted for a cell lie this close
// Heavy rain of a cell stays this close to its centre (beyond its nearest station): a sparse
// network gets fewer heavy stations per cell rather than cells that reach their neighbours.
constexpr float kShowerCore = 0.35f;

// Adds one cell: a round bell just wide enough that its `stations` nearest stations (as far
// as kShowerReach) exceed kHeavy on top of their light rain and the next one does not.
void add_shower(const Shower& sh, const std::vector<Point>& pts, const std::vector<float>& light,
                std::vector<float>& raw) {
  std::vector<std::pair<float, int>> near;  // squared distance, station index
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const float dx = pts[i].lon - sh.cx;
    const float dy = pts[i].lat - sh.cy;
    const float d2 = dx * dx + dy * dy;
    if (d2 < kShowerReach * kShowerReach) near.push_back({d2, static_cast<int>(i)});
  }
  if (near.empty()) return;
  std::sort(near.begin(), near.end());
  int compact = 1;
  while (static_cast<std::size_t>(compact) < near.size() &&
         near[static_cast<std::size_t>(compact)].first < kShowerCore * kShowerCore)
    ++compact;
  const int k = std::min(sh.stations, compact);
  const float dk = std::sqrt(near[static_cast<std::size_t>(k - 1)].first);
  float reach = 1.4f * dk + 0.15f;
  if (static_cast<std::size_t>(k) < near.size())
    reach = std::min(1.4f * std::sqrt(near[static_cast<std::size_t>(k)].first), 1.4f);
  reach = std::max(reach, 1.15f * dk + 0.05f);
  const float r2 = reach * reach;
  std::vector<float> thresholds;
  for (const auto& [d2, i] : near) {
    const float r = bell(d2 / r2);
    thresholds.push_back(r > 0.0f ? (kHeavy - light[static_cast<std::size_t>(i)]) / r : 3.4e38f);
  }
  const float amp = choose_scale(std::move(thresholds), k);
  for (const auto& [d2, i] : near)
    raw[static_cast<std::size_t>(i)] = raw[static_cast<std::size_t>(i)] + amp * bell(d2 / r2);
}

bool has_station_near(const std::vector<Point>& pts, float x, float y) {
  for (const Point& p : pts) {
    const float dx = p.lon - x;
    const float dy = p.lat - y;
    if (dx * dx + dy * dy < kNearestAllowed * kNearestAllowed) return true;
  }
  return false;
}

std::vector<float> shower_field(const std::vector<Shower>& showers, const std::vector<Point>& pts,
                                const std::vector<float>& light) {
  std::vector<float> raw(pts.size(), 0.0f);
  for (const Shower& sh : showers) add_shower(sh, pts, light, raw);
  return combine(light, raw, 1.0f);
}

void scattered(const CaseOptions& o, const std::vector<Point>& pts, std::vector<float>& observed,
               std::vector<float>& forecast) {
  Rng rng(o.seed, kObservedStream);
  const float ox = rng.range(0.0f, kLatticeStep);
  const float oy = rng.range(0.0f, kLatticeStep);
  // Lattice points over the network; a few stay dry in the observations and are where the
  // forecast's false alarms go, so those keep the lattice spacing too.
  std::vector<Point> centres;
  std::vector<Point> holes;
  for (int j = 0; oy + 17.5f + kLatticeStep * static_cast<float>(j) < 54.5f; ++j) {
    for (int i = 0; ox + 72.5f + kLatticeStep * static_cast<float>(i) < 135.5f; ++i) {
      const float cx = ox + 72.5f + kLatticeStep * static_cast<float>(i) +
                       rng.range(-kLatticeJitter, kLatticeJitter);
      const float cy = oy + 17.5f + kLatticeStep * static_cast<float>(j) +
                       rng.range(-kLatticeJitter, kLatticeJitter);
      const bool dry = rng.chance(0.12f);
      if (!has_station_near(pts, cx, cy)) continue;
      (dry ? holes : centres).push_back({cx, cy});
    }
  }
  if (o.kept_target == 0) {  // a dry day: no cells on either side
    centres.clear();
    holes.clear();
  }
  const float per_cell =
      centres.empty() ? 1.0f
                      : static_cast<float>(o.kept_target) / static_cast<float>(centres.size());
  auto stations = [&](Rng& r) {
    const float k = per_cell * r.range(0.5f, 1.5f);
    return std::max(1, static_cast<int>(std::min(k, 1000.0f) + 0.5f));
  };
  std::vector<Shower> obs;
  for (const Point& c : centres) obs.push_back({c.lon, c.lat, stations(rng)});

  const ForecastErrors& e = o.errors;
  Rng frng(o.seed, kForecastStream + 1000 * e.stream);
  std::vector<Shower> fc;
  for (const Shower& s : obs) {
    if (frng.chance(0.12f)) continue;  // missed
    const Dir d = random_dir(frng);
    const float dist = frng.range(0.2f, 0.6f);
    const int k = std::max(1, s.stations + frng.below(3) - 1);
    fc.push_back({s.cx + dist * d.c, s.cy + dist * d.s, k});
  }
  for (const Point& h : holes)
    if (frng.chance(0.6f)) fc.push_back({h.lon, h.lat, stations(frng)});  // false alarm

  Rng light_obs(o.seed, kObservedLightStream);
  Rng light_fc(o.seed, kForecastLightStream);
  const std::vector<System> none;
  observed = shower_field(obs, pts, light_rain(pts, light_obs, 9, none));
  forecast = shower_field(fc, pts, light_rain(pts, light_fc, 7, none));
}

// ---------------------------------------------------------------------------------------------
// Files

std::string station_line(const StationRecord& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d%8.2f%7.2f%8.1f%7.1f\n", r.id, static_cast<double>(r.lon),
                static_cast<double>(r.lat), static_cast<double>(r.altitude),
                static_cast<double>(r.value));
  return buf;
}

std::string station_file(const std::vector<StationRecord>& records, const char* name) {
  std::string text = "diamond 3 ";
  text += name;
  text += "\n12 07 22 08 0\n0\n1 25 0\n1 ";
  text += std::to_string(records.size());
  text += '\n';
  for (const StationRecord& r : records) text += station_line(r);
  return text;
}

std::string list_file(const std::vector<ListStation>& network) {
  std::string text = "sta2513 station list\n";
  char buf[64];
  for (const ListStation& s : network) {
    std::snprintf(buf, sizeof buf, "%d%6d%7d%7d\n", s.id, s.lat_ddmm, s.lon_dddmm, s.altitude);
    text += buf;
  }
  return text;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A number as the reader gets it from the written text.
float through_text(float v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
  return std::strtof(buf, nullptr);
}

}  // namespace

Case generate_case(const CaseOptions& o) {
  const int n = o.network_stations;
  if (n < 1 || n > kMaxNetworkStations)
    throw std::invalid_argument("network_stations must be 1.." +
                                std::to_string(kMaxNetworkStations));
  if (o.kept_target < 0 || o.kept_target > n)
    throw std::invalid_argument("kept_target must be 0..network_stations");
  if (o.forecast_kept_target < -1 || o.forecast_kept_target > n)
    throw std::invalid_argument("forecast_kept_target must be -1 or 0..network_stations");

  int forecast_target = o.forecast_kept_target;
  if (forecast_target < 0) {
    Rng rng(o.seed, kForecastStream + 100);
    const float t = static_cast<float>(o.kept_target) * rng.range(0.85f, 1.15f);
    forecast_target = std::min(n, static_cast<int>(t + 0.5f));
  }

  const std::uint32_t network_seed =
      o.network_seed >= 0 ? static_cast<std::uint32_t>(o.network_seed) : o.seed;
  const std::vector<Site> sites = make_sites(network_seed, n);
  const std::vector<Point> pts = points_of(sites);
  std::vector<float> observed;
  std::vector<float> forecast;
  if (o.pattern == RainPattern::events)
    events(o, forecast_target, pts, observed, forecast);
  else
    scattered(o, pts, observed, forecast);

  Case c;
  c.network.reserve(sites.size());
  c.observed.reserve(sites.size());
  c.forecast.reserve(sites.size());
  for (std::size_t k = 0; k < sites.size(); ++k) {
    const Site& s = sites[k];
    const int id = station_id(static_cast<int>(k), n);
    const int lon_dddmm = (s.lon_min / 60) * 100 + s.lon_min % 60;
    const int lat_ddmm = (s.lat_min / 60) * 100 + s.lat_min % 60;
    c.network.push_back({id, lat_ddmm, lon_dddmm, (s.alt_tenths + 5) / 10});
    // Degrees plus minutes / 60, as the list gives the position.
    const float lon =
        static_cast<float>(s.lon_min / 60) + static_cast<float>(s.lon_min % 60) / 60.0f;
    const float lat =
        static_cast<float>(s.lat_min / 60) + static_cast<float>(s.lat_min % 60) / 60.0f;
    const float alt = static_cast<float>(s.alt_tenths) / 10.0f;
    c.observed.push_back({id, lon, lat, alt, observed[k]});
    c.forecast.push_back({id, lon, lat, alt, forecast[k]});
  }
  return c;
}

void write_case(const Case& c, const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
  write_file(dir / "12072208.000", station_file(c.observed, "12072208.000"));
  write_file(dir / "12072020.036", station_file(c.forecast, "12072020.036"));
  write_file(dir / "sta2513.dat", list_file(c.network));
}

namespace {

// "2012070108" for day `day` (0 = 1 July 2012), 08 o'clock.
std::string day_name(int day) {
  static constexpr int kMonthDays[] = {31, 31, 30, 31, 30, 31,
                                       31, 28, 31, 30, 31, 30};  // from July
  int year = 2012, month = 7, d = day;
  for (int k = 0; d >= kMonthDays[k % 12]; k = (k + 1) % 12) {
    d -= kMonthDays[k % 12];
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d08", year, month, d + 1);
  return buf;
}

struct SampleModel {
  const char* name;
  ForecastErrors errors;  // at the shorter lead
  float rain_scale;       // forecast heavy stations against observed
};

}  // namespace

int write_season_sample(const SeasonSampleOptions& options, const std::filesystem::path& dir) {
  if (options.days < 1 || options.days > 366) throw std::invalid_argument("days must be 1..366");
  if (options.members < 0 || options.members > kMaxSampleMembers) {
    throw std::invalid_argument("members must be 0..100");
  }
  std::error_code ec;
  for (const char* sub : {"obs", "global", "regional"}) {
    std::filesystem::create_directories(dir / sub, ec);
    if (ec) throw std::runtime_error("cannot create " + (dir / sub).string() + ": " + ec.message());
  }
  SampleModel global{"global", {}, 0.8f};
  global.errors.shift_min = 1.0f;
  global.errors.shift_max = 2.4f;
  global.errors.amp_min = 0.7f;
  global.errors.amp_max = 1.05f;
  SampleModel regional{"regional", {}, 1.2f};
  regional.errors.shift_min = 0.3f;
  regional.errors.shift_max = 1.3f;
  regional.errors.length_min = 0.85f;
  regional.errors.length_max = 1.2f;
  regional.errors.amp_min = 0.95f;
  regional.errors.amp_max = 1.4f;
  const int leads[] = {12, 36};

  Rng season(options.seed, 7);
  const bool ensemble = options.members > 0;
  std::string cases = ensemble ? "case,obs,fcst_members,members,stations,model,lead\n"
                               : "case,obs,fcst,stations,model,lead\n";
  int count = 0;
  bool list_written = false;
  for (int day = 0; day < options.days; ++day) {
    const std::string name = day_name(day);
    CaseOptions o;
    o.seed = options.seed * 1000u + static_cast<std::uint32_t>(day);
    o.network_seed = options.seed;
    o.network_stations = options.network_stations;
    // Quiet days and big events: 3 % to 16 % of the network above 50.
    const float share = season.range(0.03f, 0.16f);
    o.kept_target = static_cast<int>(share * static_cast<float>(options.network_stations) + 0.5f);
    std::uint64_t stream = 1;
    for (const SampleModel* model : {&global, &regional}) {
      for (const int lead : leads) {
        CaseOptions f = o;
        f.errors = model->errors;
        f.errors.stream = stream++;
        if (lead > 12) {
          // Longer lead: farther off, and the amplitude less sure.
          f.errors.shift_min *= 1.3f;
          f.errors.shift_max *= 1.6f;
          f.errors.amp_min *= 0.9f;
          f.errors.amp_max *= 1.1f;
        }
        const float scale = model->rain_scale * season.range(0.75f, 1.25f);
        f.forecast_kept_target =
            std::min(options.network_stations,
                     static_cast<int>(scale * static_cast<float>(o.kept_target) + 0.5f));
        const Case c = generate_case(f);
        if (!list_written) {
          write_file(dir / "sta2513.dat", list_file(c.network));
          list_written = true;
        }
        if (model == &global && lead == leads[0]) {
          write_file(dir / "obs" / (name + ".000"),
                     station_file(c.observed, (name + ".000").c_str()));
        }
        char lead_text[8];
        std::snprintf(lead_text, sizeof lead_text, "%03d", lead);
        std::string fcst = std::string(model->name) + "/" + name + "." + lead_text;
        if (ensemble) {
          // Members: the same day and model, other draws of its errors.
          for (int m = 0; m < options.members; ++m) {
            CaseOptions member = f;
            member.errors.stream = f.errors.stream * 1000 + static_cast<std::uint64_t>(m) + 1;
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".m%02d", m);
            write_file(dir / (fcst + suffix), station_file(generate_case(member).forecast,
                                                           (name + "." + lead_text).c_str()));
          }
          fcst += ".m{member:02}," + std::string("0-") + std::to_string(options.members - 1);
        } else {
          write_file(dir / fcst, station_file(c.forecast, (name + "." + lead_text).c_str()));
        }
        cases += name + "_" + model->name + "_" + std::to_string(lead) + ",obs/" + name + ".000," +
                 fcst + ",sta2513.dat," + model->name + "," + std::to_string(lead) + "\n";
        ++count;
      }
    }
  }
  write_file(dir / "CASES.csv", cases);
  return count;
}

StationTable kept_table(const std::vector<StationRecord>& records, float threshold, int& count) {
  std::vector<const StationRecord*> kept;
  for (const StationRecord& r : records)
    if (through_text(r.value, 1) > threshold) kept.push_back(&r);
  count = static_cast<int>(kept.size());
  StationTable table(std::max(count, kMaxStations));
  int row = 0;
  for (const StationRecord* r : kept) {
    ++row;
    table.station_id(row) = static_cast<float>(r->id);
    table.lon(row) = through_text(r->lon, 2);
    table.lat(row) = through_text(r->lat, 2);
    table.object_no(row) = through_text(r->altitude, 1);
    table.value(row) = through_text(r->value, 1);
  }
  return table;
}

}  // namespace rainobj::sample
