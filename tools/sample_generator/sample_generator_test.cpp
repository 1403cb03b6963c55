// The generator: the file layout the readers expect, the same bytes for the same seed, kept
// counts near their targets, and kept_table converting values as the reader would.
#include "sample_generator/sample_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/scratch_folder.h"

namespace rainobj::sample {
namespace {

using testing::read_file;
using testing::ScratchFolder;

const char* const kFiles[] = {"12072208.000", "12072020.036", "sta2513.dat"};

std::string written(const Case& c) {
  ScratchFolder dir;
  write_case(c, dir.path() / "case");  // a folder that does not exist yet
  std::string all;
  for (const char* f : kFiles) all += read_file(dir.path() / "case" / f) + '|';
  return all;
}

TEST(WriteCase, FilesHaveTheReaderLayout) {
  Case c;
  c.network = {{57001, 3000, 11200, 50}, {59995, 1829, 10938, 184}};
  c.observed = {{57001, 112.0f, 30.0f, 50.0f, 60.0f},
                {59995, 109.0f + 38.0f / 60.0f, 18.0f + 29.0f / 60.0f, 183.9f, 0.0f}};
  c.forecast = c.observed;
  c.forecast[1].value = 1234.5f;  // wider than its field: the line grows, the reader copes
  ScratchFolder dir;
  write_case(c, dir.path());
  EXPECT_EQ(read_file(dir.path() / "12072208.000"),
            "diamond 3 12072208.000\n12 07 22 08 0\n0\n1 25 0\n1 2\n"
            "57001  112.00  30.00    50.0   60.0\n"
            "59995  109.63  18.48   183.9    0.0\n");
  EXPECT_EQ(read_file(dir.path() / "12072020.036"),
            "diamond 3 12072020.036\n12 07 22 08 0\n0\n1 25 0\n1 2\n"
            "57001  112.00  30.00    50.0   60.0\n"
            "59995  109.63  18.48   183.9 1234.5\n");
  EXPECT_EQ(read_file(dir.path() / "sta2513.dat"),
            "sta2513 station list\n"
            "57001  3000  11200     50\n"
            "59995  1829  10938    184\n");
}

TEST(WriteCase, UnwritableFolderThrows) {
  ScratchFolder dir;
  dir.write("plain_file", "x");
  EXPECT_THROW(write_case(Case{}, dir.path() / "plain_file" / "case"), std::runtime_error);
}

TEST(GenerateCase, SameOptionsSameBytes) {
  for (RainPattern pattern : {RainPattern::events, RainPattern::scattered}) {
    CaseOptions o;
    o.seed = 7;
    o.pattern = pattern;
    const std::string first = written(generate_case(o));
    EXPECT_EQ(first, written(generate_case(o)));
    o.seed = 8;
    EXPECT_NE(first, written(generate_case(o)));
  }
}

TEST(GenerateCase, NetworkDependsOnlyOnSeedAndSize) {
  CaseOptions o;
  const Case a = generate_case(o);
  o.kept_target = 40;
  o.pattern = RainPattern::scattered;
  const Case b = generate_case(o);
  ASSERT_EQ(a.network.size(), b.network.size());
  for (std::size_t i = 0; i < a.network.size(); ++i) {
    EXPECT_EQ(a.network[i].id, b.network[i].id);
    EXPECT_EQ(a.network[i].lat_ddmm, b.network[i].lat_ddmm);
    EXPECT_EQ(a.network[i].lon_dddmm, b.network[i].lon_dddmm);
  }
}

// The list and both station files describe the same stations: ids unique and rising, whole
// minutes inside China's box, the file positions the list's degrees plus minutes / 60.
TEST(GenerateCase, ListAndStationFilesAgree) {
  for (int n : {2513, 60000}) {
    CaseOptions o;
    o.network_stations = n;
    const Case c = generate_case(o);
    ASSERT_EQ(c.network.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(c.observed.size(), c.network.size());
    ASSERT_EQ(c.forecast.size(), c.network.size());
    std::set<std::pair<int, int>> positions;
    for (std::size_t i = 0; i < c.network.size(); ++i) {
      const ListStation& s = c.network[i];
      if (i > 0) {
        EXPECT_LT(c.network[i - 1].id, s.id);
      }
      EXPECT_EQ(n <= 9999 ? 5 : 6, static_cast<int>(std::to_string(s.id).size())) << s.id;
      EXPECT_LT(s.lat_ddmm % 100, 60);
      EXPECT_LT(s.lon_dddmm % 100, 60);
      EXPECT_GE(s.lat_ddmm, 1800);
      EXPECT_LE(s.lat_ddmm, 5400);
      EXPECT_GE(s.lon_dddmm, 7300);
      EXPECT_LE(s.lon_dddmm, 13500);
      EXPECT_GE(s.altitude, 1);
      EXPECT_LE(s.altitude, 6500);
      EXPECT_TRUE(positions.insert({s.lat_ddmm, s.lon_dddmm}).second) << s.id;
      const float lon =
          static_cast<float>(s.lon_dddmm / 100) + static_cast<float>(s.lon_dddmm % 100) / 60.0f;
      const float lat =
          static_cast<float>(s.lat_ddmm / 100) + static_cast<float>(s.lat_ddmm % 100) / 60.0f;
      for (const StationRecord* r : {&c.observed[i], &c.forecast[i]}) {
        EXPECT_EQ(r->id, s.id);
        EXPECT_EQ(r->lon, lon);
        EXPECT_EQ(r->lat, lat);
        EXPECT_GE(r->value, 0.0f);
        // One decimal: the value is exactly what its one-decimal text reads back as.
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(r->value));
        EXPECT_EQ(r->value, std::strtof(text, nullptr));
      }
    }
  }
}

TEST(GenerateCase, KeptCountsNearTargets) {
  struct Row {
    RainPattern pattern;
    int stations;
    int kept;
    int forecast_kept;
    int tolerance;  // on the observed count; the forecast of events gets the same
  };
  const Row rows[] = {
      {RainPattern::events, 2513, 300, -1, 2},
      {RainPattern::events, 2513, 60, 59, 2},
      {RainPattern::events, 2513, 0, 0, 0},
      {RainPattern::events, 800, 800, 800, 0},  // the whole network
      {RainPattern::events, 60000, 60000, 60000, 0},
      {RainPattern::events, 60000, 3000, 3000, 3},
      // Dense enough for cells of a dozen stations, except in the sparse west.
      {RainPattern::scattered, 60000, 2000, -1, 700},
  };
  for (const Row& r : rows) {
    CaseOptions o;
    o.pattern = r.pattern;
    o.network_stations = r.stations;
    o.kept_target = r.kept;
    o.forecast_kept_target = r.forecast_kept;
    const Case c = generate_case(o);
    int observed = 0;
    int forecast = 0;
    kept_table(c.observed, 50.0f, observed);
    kept_table(c.forecast, 50.0f, forecast);
    SCOPED_TRACE(std::to_string(r.stations) + " stations, kept " + std::to_string(r.kept));
    EXPECT_NEAR(observed, r.kept, r.tolerance);
    if (r.forecast_kept >= 0) {
      EXPECT_NEAR(forecast, r.forecast_kept, r.tolerance);
    } else {
      // Left to the generator: within about 15 % of the observed target, or the cells decide.
      EXPECT_NEAR(forecast, r.kept, std::max(r.kept / 4, r.tolerance));
    }
  }
}

// On a sparse network the cells stay small: one to a few heavy stations each, whatever the
// target asks.
TEST(GenerateCase, ScatteredCellsStaySmallOnASparseNetwork) {
  CaseOptions o;
  o.pattern = RainPattern::scattered;
  o.kept_target = 2000;
  const Case c = generate_case(o);
  int observed = 0;
  int forecast = 0;
  kept_table(c.observed, 50.0f, observed);
  kept_table(c.forecast, 50.0f, forecast);
  EXPECT_GT(observed, 100);
  EXPECT_LT(observed, 400);
  EXPECT_GT(forecast, 100);
  EXPECT_LT(forecast, 400);
}

TEST(GenerateCase, RejectsOptionsOutOfRange) {
  const auto with = [](int stations, int kept, int forecast_kept) {
    CaseOptions o;
    o.network_stations = stations;
    o.kept_target = kept;
    o.forecast_kept_target = forecast_kept;
    return o;
  };
  EXPECT_THROW(generate_case(with(0, 0, -1)), std::invalid_argument);
  EXPECT_THROW(generate_case(with(kMaxNetworkStations + 1, 0, -1)), std::invalid_argument);
  EXPECT_THROW(generate_case(with(100, 101, -1)), std::invalid_argument);
  EXPECT_THROW(generate_case(with(100, -1, -1)), std::invalid_argument);
  EXPECT_THROW(generate_case(with(100, 10, 101)), std::invalid_argument);
}

TEST(KeptTable, RowsAsTheReaderKeepsThem) {
  const std::vector<StationRecord> records = {
      {57001, 112.0f + 7.0f / 60.0f, 30.5f, 12.3f, 50.0f},  // exactly 50.0: dropped
      {57002, 100.0f + 1.0f / 60.0f, 20.0f + 59.0f / 60.0f, 4500.0f, 50.04f},  // "50.0": dropped
      {57003, 100.0f + 1.0f / 60.0f, 20.0f + 59.0f / 60.0f, 4500.0f, 50.06f},  // "50.1": kept
      {157004, 135.0f, 54.0f, 1.0f, 312.5f},
  };
  int count = -1;
  const StationTable t = kept_table(records, 50.0f, count);
  ASSERT_EQ(count, 2);
  ASSERT_GE(t.capacity(), kMaxStations);
  // Written "57003  100.02  20.98  4500.0   50.1".
  EXPECT_EQ(t.station_id(1), 57003.0f);
  EXPECT_EQ(t.lon(1), 100.02f);
  EXPECT_EQ(t.lat(1), 20.98f);
  EXPECT_EQ(t.object_no(1), 4500.0f);
  EXPECT_EQ(t.value(1), 50.1f);
  EXPECT_EQ(t.station_id(2), 157004.0f);
  EXPECT_EQ(t.lon(2), 135.0f);
  EXPECT_EQ(t.lat(2), 54.0f);
  EXPECT_EQ(t.object_no(2), 1.0f);
  EXPECT_EQ(t.value(2), 312.5f);
  for (float v : t.row(3)) EXPECT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace rainobj::sample

namespace rainobj::sample {
namespace {

// A season: one network and one observed file per day, four forecasts per day that differ by
// model and lead, and a table listing them; the same options give the same bytes.
TEST(SeasonSample, OneNetworkFourForecastsADayAndTheTable) {
  testing::ScratchFolder first, again;
  SeasonSampleOptions options;
  options.days = 2;
  options.network_stations = 600;
  EXPECT_EQ(write_season_sample(options, first.path()), 8);
  write_season_sample(options, again.path());
  const std::string table = first.read("CASES.csv");
  EXPECT_EQ(
      table,
      "case,obs,fcst,stations,model,lead\n"
      "2012070108_global_12,obs/2012070108.000,global/2012070108.012,sta2513.dat,global,12\n"
      "2012070108_global_36,obs/2012070108.000,global/2012070108.036,sta2513.dat,global,36\n"
      "2012070108_regional_12,obs/2012070108.000,regional/2012070108.012,sta2513.dat,regional,12\n"
      "2012070108_regional_36,obs/2012070108.000,regional/2012070108.036,sta2513.dat,regional,36\n"
      "2012070208_global_12,obs/2012070208.000,global/2012070208.012,sta2513.dat,global,12\n"
      "2012070208_global_36,obs/2012070208.000,global/2012070208.036,sta2513.dat,global,36\n"
      "2012070208_regional_12,obs/2012070208.000,regional/2012070208.012,sta2513.dat,regional,12\n"
      "2012070208_regional_36,obs/2012070208.000,regional/2012070208.036,sta2513.dat,regional,36\n");
  std::set<std::string> forecasts;
  for (const char* name :
       {"global/2012070108.012", "global/2012070108.036", "regional/2012070108.012",
        "regional/2012070108.036", "obs/2012070108.000", "obs/2012070208.000", "sta2513.dat"}) {
    const std::string bytes = first.read(name);
    EXPECT_EQ(bytes, again.read(name)) << name;
    // Everything after the first line (which names the file) differs between the files.
    forecasts.insert(bytes.substr(bytes.find('\n')));
  }
  EXPECT_EQ(forecasts.size(), 7u);
  EXPECT_THROW(write_season_sample(SeasonSampleOptions{1, 0, 600}, first.path()),
               std::invalid_argument);
}

}  // namespace
}  // namespace rainobj::sample
