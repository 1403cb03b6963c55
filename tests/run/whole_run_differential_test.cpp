// Whole runs on random and hostile networks of up to 20000 stations against the previous forms
// of identification and matching, which the literal algorithm checks on smaller cases: the four
// object files byte for byte, at one thread, at 2 and 8 and at the cores.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/station_table.h"
#include "previous/previous_identification.h"
#include "previous/previous_matching.h"
#include "rainobj/rainobj.h"
#include "text_io/object_writer.h"

namespace rainobj {
namespace {

// check_against_previous prints the layout as its number, so a failure trace saying layout 2 means
// exact_lattice, counting from blobs at 0.
enum class Layout { blobs, wide, exact_lattice, duplicates, line };

// Builds n stations from one generator, so the same layout, n and seed give the same records.
// Adding or reordering draws changes every network made here.
std::vector<StationRecord> network(Layout layout, int n, std::uint32_t seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  std::vector<StationRecord> v;
  for (int k = 0; k < n; ++k) {
    // Drawn before the switch in every layout. Amounts start between 51 and 151, and only blobs
    // lowers some of them to 5.
    float lon = 0.0f, lat = 0.0f, precip = 51.0f + 100.0f * u(g);
    switch (layout) {
      case Layout::blobs: {  // rain blobs in a dry network: about a third kept
        lon = 75.0f + 60.0f * u(g);
        lat = 20.0f + 30.0f * u(g);
        // Centre of the 10-degree cell around the station: lon 87.3 lies in the cell from 85 to 95
        // and gives 90, lat 33 gives 35. The scaled offsets are then -0.9 and -1, their squares
        // sum to 1.81, and the station is dry.
        const float bx = 80.0f + 10.0f * std::floor((lon - 75.0f) / 10.0f);
        const float by = 25.0f + 10.0f * std::floor((lat - 20.0f) / 10.0f);
        const float dx = (lon - bx) / 3.0f, dy = (lat - by) / 2.0f;
        if (dx * dx + dy * dy > 1.0f) precip = 5.0f;
        break;
      }
      case Layout::wide:
        lon = 75.0f + 60.0f * u(g);
        lat = 20.0f + 30.0f * u(g);
        break;
      case Layout::exact_lattice:  // equal distances, exactly the radius apart
        // With n 2500 the side is 50, so station 51 lands at column 1, row 1: lon 82, lat 22.
        // These values are exact in float, which keeps neighbour distances equal.
        lon = 80.0f + 2.0f * static_cast<float>(k % side);
        lat = 20.0f + 2.0f * static_cast<float>(k / side);
        break;
      case Layout::duplicates:  // many stations on few points
        // 16 by 8 gives at most 128 distinct points, so 1500 stations average about 12 to a point.
        lon = 100.0f + 1.25f * static_cast<float>(g() % 16);
        lat = 25.0f + 1.25f * static_cast<float>(g() % 8);
        break;
      case Layout::line:
        lon = 80.0f + 0.004f * static_cast<float>(k);
        lat = 20.0f + 0.002f * static_cast<float>(k) + 0.01f * normal(g);
        break;
    }
    v.push_back(StationRecord{static_cast<float>(50000 + k), lon, lat, 10.0f, precip});
  }
  return v;
}

// The kept stations of a side in record order, as the run stages them.
StationTable kept_table(const std::vector<StationRecord>& records, float threshold, int& nrow) {
  StationTable t(static_cast<int>(records.size()));
  nrow = 0;
  for (const StationRecord& r : records) {
    // Strictly above: an amount equal to the threshold is dropped, and the negated test drops a
    // NaN too.
    if (!(r.precip > threshold)) continue;
    // Rows count from 1, so nrow moves before the writes and ends as the number of kept stations.
    ++nrow;
    t.station_id(nrow) = r.station_id;
    t.lon(nrow) = r.lon;
    t.lat(nrow) = r.lat;
    t.object_no(nrow) = r.altitude;
    t.value(nrow) = r.precip;
  }
  return t;
}

// Works out the expected bytes once with the previous forms, then compares a fresh verify_case at
// each thread count with them.
void check_against_previous(Layout layout, int n, std::uint32_t seed, float radius = 2.0f) {
  SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " n " << n << " seed "
                                  << seed << " radius " << radius);
  const std::vector<StationRecord> obs = network(layout, n, seed);
  const std::vector<StationRecord> fcst = network(layout, n, seed + 1u);
  Settings settings;
  settings.radius = radius;
  int nrow_ob = 0, nrow_ec = 0, nobj_ob = 0, nobj_ec = 0, npair = 0;
  StationTable ob = kept_table(obs, settings.threshold, nrow_ob);
  StationTable ec = kept_table(fcst, settings.threshold, nrow_ec);
  previous::OBJE_STA_COM(settings.merge_rate_obs, settings.radius, nobj_ob, nrow_ob, ob);
  previous::OBJE_STA_COM(settings.merge_rate_fcst, settings.radius, nobj_ec, nrow_ec, ec);
  // These bytes must be taken before OB_MAT2, which is handed the same two tables; the matched
  // files are read from them afterwards.
  std::vector<std::string> expected = {object_file_bytes(ob, nrow_ob, ObjectFile::kComOb),
                                       object_file_bytes(ec, nrow_ec, ObjectFile::kComEc)};
  previous::OB_MAT2(settings.min_rate, settings.radius, npair, nobj_ob, nrow_ob, ob, nobj_ec,
                    nrow_ec, ec);
  // The order of expected has to follow kObjectFiles, since the loop below pairs them by index.
  expected.push_back(object_file_bytes(ob, nrow_ob, ObjectFile::kMatOb));
  expected.push_back(object_file_bytes(ec, nrow_ec, ObjectFile::kMatEc));

  for (const int threads : {1, 2, 8, 0}) {
    CaseInput input;
    input.observed = StationSource::records(obs, "obs");
    input.forecast = StationSource::records(fcst, "fcst");
    input.station_list = StationListSource::stations({}, "no list");
    // Only the radius is copied over; threshold, merge rates and minimum rate stay at their
    // defaults on both sides.
    input.settings.radius = radius;
    input.settings.observed_grid_code = 1;
    input.settings.forecast_grid_code = 1;
    input.threads = threads;
    const CaseResult result = verify_case(input);
    EXPECT_EQ(result.npair, npair) << threads << " threads";
    for (std::size_t k = 0; k < kObjectFiles.size(); ++k) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole object files.
      EXPECT_TRUE(result.object_file(kObjectFiles[k]) == expected[k])
          << object_file_name(kObjectFiles[k]) << ", " << threads << " threads";
    }
  }
}

TEST(WholeRunDifferential, RandomNetworksEqualThePreviousForms) {
  std::uint32_t seed = 31000;
  for (const int n : {3000, 20000}) check_against_previous(Layout::blobs, n, seed++);
  for (const int n : {2000, 20000}) check_against_previous(Layout::wide, n, seed++);
  // Smaller radii: many objects of every size, meeting along borders.
  for (const float radius : {0.5f, 0.25f}) {
    check_against_previous(Layout::blobs, 20000, seed++, radius);
    check_against_previous(Layout::wide, 20000, seed++, radius);
  }
}

TEST(WholeRunDifferential, HostileNetworksEqualThePreviousForms) {
  std::uint32_t seed = 32000;
  check_against_previous(Layout::exact_lattice, 2500, seed++);
  check_against_previous(Layout::duplicates, 1500, seed++);
  check_against_previous(Layout::line, 4000, seed++);
  // Lattice neighbours are now two radii apart, where the first lattice run has them exactly one
  // radius apart.
  check_against_previous(Layout::exact_lattice, 2500, seed++, 1.0f);
  check_against_previous(Layout::line, 4000, seed++, 0.05f);
}

}  // namespace
}  // namespace rainobj
