// Station sources and station lists: each kind answers every accessor, and asking a source
// for a part it does not have is an error naming the source, never a read through null.
#include <gtest/gtest.h>

#include <stdexcept>

#include "rainobj/grid.h"
#include "rainobj/inputs.h"

namespace rainobj {
namespace {

// One table drives the same checks over four sources. The grid file and the grid in memory both
// count as grids, but the one in memory has an empty path and takes its name from the grid itself.
TEST(StationSource, EveryKindAnswersEveryAccessor) {
  Grid grid;
  grid.name = "field.000";
  GridOptions options;
  options.variable = "tp";
  const struct {
    StationSource source;
    bool file, records, grid, grid_in_memory;
    const char* path;
    const char* name;
  } kinds[] = {
      {StationSource::file("obs.000"), true, false, false, false, "obs.000", "obs.000"},
      {StationSource::records({{57001.0f, 112.0f, 30.0f, 0.0f, 60.0f}}, "mine"), false, true, false,
       false, "", "mine"},
      {StationSource::grid("fcst.nc", options), false, false, true, false, "fcst.nc", "fcst.nc"},
      {StationSource::grid(grid, options), false, false, true, true, "", "field.000"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.source.is_file(), k.file);
    EXPECT_EQ(k.source.is_records(), k.records);
    EXPECT_EQ(k.source.is_grid(), k.grid);
    // Tells the two grid rows apart: the pointer is non-null just for the grid given in memory.
    EXPECT_EQ(k.source.given_grid() != nullptr, k.grid_in_memory);
    EXPECT_EQ(k.source.path(), k.path);
    EXPECT_EQ(k.source.name(), k.name);
    // A source that is no grid answers with an empty variable instead of throwing, unlike
    // given_records below.
    EXPECT_EQ(k.source.grid_options().variable, k.grid ? "tp" : "");
    if (k.records) {
      // A wrong size must stop the test here, because the next check reads element 0.
      ASSERT_EQ(k.source.given_records().size(), 1u);
      EXPECT_EQ(k.source.given_records()[0].precip, 60.0f);
    } else {
      EXPECT_THROW((void)k.source.given_records(), std::logic_error);
    }
    // Other grid options keep the kind.
    const StationSource other = k.source.with_grid_options(GridOptions{});
    EXPECT_EQ(other.is_file(), k.file);
    EXPECT_EQ(other.is_records(), k.records);
    EXPECT_EQ(other.name(), k.name);
  }
}

TEST(StationSource, AskingAFileForItsRecordsNamesTheFile) {
  // EXPECT_THROW would check the type of the exception but not its text, so the error is caught by
  // hand; FAIL is reached when nothing was thrown.
  try {
    (void)StationSource::file("obs.000").given_records();
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "the station source obs.000 holds no records");
  }
}

// The two kinds answer differently for the part they lack: a file list throws when asked for its
// stations, while a given list returns an empty path.
TEST(StationListSource, AFileHasNoGivenStationsAndGivenStationsNoPath) {
  const StationListSource file = StationListSource::file("sta2513.dat");
  EXPECT_TRUE(file.is_file());
  EXPECT_EQ(file.path(), "sta2513.dat");
  EXPECT_EQ(file.name(), "sta2513.dat");
  EXPECT_THROW((void)file.given_stations(), std::logic_error);

  const StationListSource given = StationListSource::stations({{60001.0f, 112.0f, 30.0f}}, "net");
  EXPECT_FALSE(given.is_file());
  EXPECT_EQ(given.path(), "");
  EXPECT_EQ(given.name(), "net");
  ASSERT_EQ(given.given_stations().size(), 1u);
}

}  // namespace
}  // namespace rainobj
