// The basemap's cost: the first map of a window reads the resolution it needs (once per
// process), later maps only cut the kept lines to their window. Prints the read time of each
// resolution in the GSHHG folder and the time of a later cut.
#include <chrono>
#include <cstdio>

#include "grids/basemap.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace rainobj;
  std::printf("GSHHG folder %s\n", gshhg_folder({}).string().c_str());
  // Windows centred on Jiangxi, wide enough for the low, intermediate and high resolutions.
  for (const double span : {40.0, 10.0, 2.0}) {
    const double lon = 116.0, lat = 27.5;
    const auto start = std::chrono::steady_clock::now();
    const Basemap first =
        basemap_within(lon - span / 2, lon + span / 2, lat - span / 2, lat + span / 2);
    const double read = seconds_since(start);
    const auto again = std::chrono::steady_clock::now();
    const Basemap second =
        basemap_within(lon - span / 2, lon + span / 2, lat - span / 2, lat + span / 2);
    const double cut = seconds_since(again);
    if (!first.present) {
      std::printf("window %4.0f deg: no basemap (%s)\n", span, first.absence.c_str());
      continue;
    }
    std::printf("window %4.0f deg: %-30s first map %7.3f s, a later map %7.4f s (%zu lines)\n",
                span, first.source.c_str(), read, cut,
                second.coastlines.size() + second.borders.size());
  }
  return 0;
}
