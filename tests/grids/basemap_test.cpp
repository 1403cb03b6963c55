// The basemap read from GSHHG's binned files: lines where the coast is, none inland, borders
// where countries meet, and lines shifted by a turn for a window west of 0 degrees; the
// resolution a window needs among those a folder holds; the folder from the setting, the
// environment or Debian's place, and a word for a folder without the files.
#include "grids/basemap.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>

#include "support/scratch_folder.h"

namespace rainobj {
namespace {

using testing::ScratchFolder;

bool has_point_near(const std::vector<BasemapLine>& lines, float lon, float lat, float within) {
  for (const BasemapLine& line : lines) {
    for (const auto& [x, y] : line) {
      if (std::fabs(x - lon) < within && std::fabs(y - lat) < within) return true;
    }
  }
  return false;
}

std::size_t points(const std::vector<BasemapLine>& lines) {
  std::size_t n = 0;
  for (const BasemapLine& line : lines) n += line.size();
  return n;
}

bool installed(char resolution) {
  const std::filesystem::path folder(kGshhgFolder);
  return std::filesystem::exists(folder / (std::string("binned_GSHHS_") + resolution + ".nc")) &&
         std::filesystem::exists(folder / (std::string("binned_border_") + resolution + ".nc"));
}

// A folder holding Debian's files of the given resolutions only (as links).
void link_resolutions(const ScratchFolder& scratch, std::string_view resolutions) {
  for (const char r : resolutions) {
    for (const char* kind : {"binned_GSHHS_", "binned_border_"}) {
      const std::string name = kind + std::string(1, r) + ".nc";
      std::filesystem::create_symlink(std::filesystem::path(kGshhgFolder) / name,
                                      scratch.file(name));
    }
  }
}

// $RAINOBJ_GSHHG_DIR set for the scope of the value, the former value put back after.
class GshhgDirectory {
 public:
  explicit GshhgDirectory(const char* value) {
    if (const char* old = getenv("RAINOBJ_GSHHG_DIR")) old_ = old;
    value ? setenv("RAINOBJ_GSHHG_DIR", value, 1) : unsetenv("RAINOBJ_GSHHG_DIR");
  }
  ~GshhgDirectory() {
    old_.empty() ? unsetenv("RAINOBJ_GSHHG_DIR") : setenv("RAINOBJ_GSHHG_DIR", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST(Basemap, CoastAndBordersLieWhereTheyAre) {
  const GshhgDirectory unset(nullptr);
  const Basemap whole = basemap_within(0.0, 360.0, -90.0, 90.0);
  if (!whole.present)
    GTEST_SKIP() << "no GSHHG files under " << kGshhgFolder << " or no NetCDF reader";
  EXPECT_EQ(whole.source, "GSHHG, low resolution");
  const Basemap east_china = basemap_within(100.0, 130.0, 20.0, 45.0);
  EXPECT_TRUE(has_point_near(east_china.coastlines, 121.9f, 30.9f, 0.3f));   // Shanghai
  EXPECT_TRUE(has_point_near(east_china.coastlines, 120.3f, 22.5f, 0.3f));   // Kaohsiung
  EXPECT_FALSE(has_point_near(east_china.coastlines, 116.0f, 27.0f, 2.0f));  // Jiangxi, inland
  EXPECT_TRUE(has_point_near(east_china.borders, 124.4f, 40.1f, 0.5f));      // Yalu River
  EXPECT_FALSE(has_point_near(east_china.borders, 116.0f, 27.0f, 4.0f));
  // West of 0 degrees the lines come a turn lower: Lisbon's coast at -9.4.
  const Basemap iberia = basemap_within(-12.0, 0.0, 35.0, 45.0);
  EXPECT_TRUE(has_point_near(iberia.coastlines, -9.4f, 38.7f, 0.4f));
  EXPECT_TRUE(basemap_within(200.0, 100.0, 0.0, 10.0).coastlines.empty());
}

// Each window gets the coarsest resolution whose detail is within a pixel of its map, else the
// finest the folder holds; the note names it.
TEST(Basemap, AWindowGetsTheResolutionItNeedsAmongThoseInTheFolder) {
  if (!installed('l') || !installed('i') || !basemap_within(0, 360, -90, 90).present) {
    GTEST_SKIP() << "needs GSHHG's low and intermediate files under " << kGshhgFolder
                 << " (gmt-gshhg-low) and the NetCDF reader";
  }
  ScratchFolder low_only, low_and_intermediate;
  link_resolutions(low_only, "l");
  link_resolutions(low_and_intermediate, "li");
  struct Case {
    const ScratchFolder* folder;
    double span;  // degrees, a square window around Hong Kong
    const char* source;
  };
  const Case cases[] = {
      {&low_and_intermediate, 40.0, "GSHHG, low resolution"},           // 5.9 km a pixel
      {&low_and_intermediate, 10.0, "GSHHG, intermediate resolution"},  // 1.4 km a pixel
      {&low_and_intermediate, 2.0, "GSHHG, intermediate resolution"},   // the finest there
      {&low_only, 2.0, "GSHHG, low resolution"},
  };
  for (const Case& c : cases) {
    const Basemap map = basemap_within(114.2 - c.span / 2, 114.2 + c.span / 2, 22.3 - c.span / 2,
                                       22.3 + c.span / 2, {c.folder->path()});
    EXPECT_TRUE(map.present) << c.span;
    EXPECT_EQ(map.source, c.source) << c.span;
  }
  // The finer lines follow the coast closer: more points in the same small window.
  const Basemap low = basemap_within(113.2, 115.2, 21.3, 23.3, {low_only.path()});
  const Basemap intermediate =
      basemap_within(113.2, 115.2, 21.3, 23.3, {low_and_intermediate.path()});
  EXPECT_GT(points(intermediate.coastlines), 3 * points(low.coastlines));
}

TEST(Basemap, TheHighFilesServeASmallWindow) {
  if (!installed('h') || !basemap_within(0, 360, -90, 90).present) {
    GTEST_SKIP() << "needs GSHHG's high files under " << kGshhgFolder
                 << " (apt-get install gmt-gshhg-high) and the NetCDF reader";
  }
  const GshhgDirectory unset(nullptr);
  const Basemap hong_kong = basemap_within(113.2, 115.2, 21.3, 23.3);
  EXPECT_EQ(hong_kong.source, "GSHHG, high resolution");
  EXPECT_TRUE(has_point_near(hong_kong.coastlines, 114.17f, 22.28f, 0.05f));  // Victoria Harbour
}

TEST(Basemap, TheFolderComesFromTheSettingThenTheEnvironmentThenDebian) {
  ScratchFolder given, named;
  {
    const GshhgDirectory unset(nullptr);
    EXPECT_EQ(gshhg_folder({}), kGshhgFolder);
    EXPECT_EQ(gshhg_folder({given.path()}), given.path());
  }
  const GshhgDirectory set(named.path().c_str());
  EXPECT_EQ(gshhg_folder({}), named.path());
  EXPECT_EQ(gshhg_folder({given.path()}), given.path());
  // The environment's folder lacks the files: a word naming it and the file, no basemap.
  EXPECT_EQ(basemap_source_problem({}),
            "basemap folder " + named.path().string() + " lacks the GSHHG file binned_GSHHS_l.nc");
  const Basemap map = basemap_within(100.0, 130.0, 20.0, 45.0);
  EXPECT_FALSE(map.present);
  EXPECT_TRUE(map.coastlines.empty());
  EXPECT_EQ(map.absence, basemap_source_problem({}));
}

TEST(Basemap, AFolderWithoutTheFilesIsNamedWithTheFileItLacks) {
  ScratchFolder folder;
  const BasemapSource source{folder.path()};
  EXPECT_EQ(basemap_source_problem(source),
            "basemap folder " + folder.path().string() + " lacks the GSHHG file binned_GSHHS_l.nc");
  folder.write("binned_GSHHS_l.nc", "");
  EXPECT_EQ(basemap_source_problem(source), "basemap folder " + folder.path().string() +
                                                " lacks the GSHHG file binned_border_l.nc");
  folder.write("binned_border_l.nc", "not netCDF");
  EXPECT_EQ(basemap_source_problem(source), "");
  // Files that cannot be read: no basemap, the reason in its note.
  const Basemap map = basemap_within(100.0, 130.0, 20.0, 45.0, source);
  EXPECT_FALSE(map.present);
  EXPECT_NE(map.absence.find("binned_GSHHS_l.nc"), std::string::npos) << map.absence;
  // None asked for: no lines, no warning.
  const Basemap none = basemap_within(100.0, 130.0, 20.0, 45.0, {{}, true});
  EXPECT_FALSE(none.present);
  EXPECT_EQ(none.absence, "none asked for");
  EXPECT_EQ(basemap_source_problem({{}, true}), "");
  EXPECT_EQ(basemap_source_problem({std::filesystem::path(kGshhgFolder)}).empty(), installed('l'));
}

}  // namespace
}  // namespace rainobj
