// Loops of the matchers and the attribute step end on positions that are not finite or whose
// sums overflow, at any minimum rate (the test's TIMEOUT turns a loop that does not end into a
// failure). The tables come back grouped, numbered 1..count, with no row lost.
// The QR sweep and the Lanczos solver on NaN, identification on NaN and Inf positions and the
// matchers' stop without a winner on finite tables have their tests beside their modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "attributes/attributes.h"
#include "matching/pair_matching.h"
#include "matching/single_stage_matching.h"
#include "support/recording_observer.h"

namespace rainobj {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Side {
  StationTable table;
  int nrow = 0;
  int nobj = 0;
};

// Objects of 1, 5 and 2 stations near 112E 30N, object 2 holding `special` in one coordinate
// of one station (or of all its stations).
Side side(float special, bool in_lon, bool everywhere, float id_base) {
  const int sizes[] = {1, 5, 2};
  Side s;
  s.table = StationTable(8);
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < sizes[k]; ++i) {
      const int r = ++s.nrow;
      s.table.station_id(r) = id_base + static_cast<float>(r);
      s.table.lon(r) = 112.0f + 0.5f * static_cast<float>(i) + 3.0f * static_cast<float>(k);
      s.table.lat(r) = 30.0f + 0.25f * static_cast<float>(i % 2);
      s.table.object_no(r) = static_cast<float>(k + 1);
      s.table.value(r) = 60.0f + static_cast<float>(r);
      if (k == 1 && (everywhere || i == 2)) (in_lon ? s.table.lon(r) : s.table.lat(r)) = special;
    }
  }
  s.nobj = 3;
  return s;
}

// Rows 1..nrow grouped by object, objects 1..nobj in ascending order, every station id kept.
void expect_grouped(const Side& s, int nobj, float id_base) {
  std::vector<float> ids;
  float last = 1.0f;
  for (int r = 1; r <= s.nrow; ++r) {
    const float n = s.table.object_no(r);
    EXPECT_TRUE(n == last || n == last + 1.0f) << "row " << r << " object " << n;
    last = n;
    ids.push_back(s.table.station_id(r) - id_base);
  }
  EXPECT_EQ(s.table.object_no(1), 1.0f);
  EXPECT_EQ(last, static_cast<float>(nobj));
  std::sort(ids.begin(), ids.end());
  for (int r = 1; r <= s.nrow; ++r) EXPECT_EQ(ids[static_cast<std::size_t>(r - 1)], r);
}

struct Special {
  float value;
  bool in_lon;
  bool everywhere;
};

const Special kSpecials[] = {{kNaN, true, false},    {kNaN, false, true}, {kInf, true, false},
                             {-kInf, false, false},  {kInf, true, true},  {3.0e38f, true, true},
                             {-3.4e38f, false, true}};

TEST(LoopsEnd, MatchersOnNonFinitePositions) {
  for (const Special& sp : kSpecials) {
    for (const float min_rate : {0.3f, 0.0f, -1.0f}) {
      SCOPED_TRACE(::testing::Message() << "value " << sp.value << " lon " << sp.in_lon << " all "
                                        << sp.everywhere << " min_rate " << min_rate);
      {
        Side ob = side(sp.value, sp.in_lon, sp.everywhere, 0.0f);
        Side ec = side(sp.value, !sp.in_lon, sp.everywhere, 100.0f);
        int npair = 0;
        OB_MAT2(min_rate, 2.0f, npair, ob.nobj, ob.nrow, ob.table, ec.nobj, ec.nrow, ec.table);
        EXPECT_GE(npair, 0);
        EXPECT_LE(npair, std::min(ob.nobj, ec.nobj));
        expect_grouped(ob, ob.nobj, 0.0f);
        expect_grouped(ec, ec.nobj, 100.0f);
      }
      {
        Side ob = side(sp.value, sp.in_lon, sp.everywhere, 0.0f);
        Side ec = side(sp.value, !sp.in_lon, sp.everywhere, 100.0f);
        int npair = 0;
        OB_MAT1(min_rate, 2.0f, npair, ob.nobj, ob.nrow, ob.table, ec.nobj, ec.nrow, ec.table);
        EXPECT_GE(npair, 1);
        EXPECT_LE(npair, ob.nobj);
        // Matched groups carry observed numbers, the rest one past them: the numbers rise.
        for (int r = 2; r <= ec.nrow; ++r)
          EXPECT_LE(ec.table.object_no(r - 1), ec.table.object_no(r)) << "row " << r;
      }
    }
  }
}

TEST(LoopsEnd, AttributesOnNonFinitePositions) {
  for (const Special& sp : kSpecials) {
    SCOPED_TRACE(::testing::Message()
                 << "value " << sp.value << " lon " << sp.in_lon << " all " << sp.everywhere);
    const Side s = side(sp.value, sp.in_lon, sp.everywhere, 0.0f);
    // Grid code 1 takes no list, so the missing list is never read.
    testing::WarningLog warnings;
    LazyStationList list(StationListSource::file("no such list"), warnings);
    PairAttributeTable attributes(3);
    OBJE_STA_VER(attributes, s.nrow, 3, s.table, 1, list);
    EXPECT_EQ(attributes(1).mean_lon, 112.0f);
    // Object 3 is finite: its attributes do not depend on object 2.
    EXPECT_EQ(attributes(3).mean_lon, 118.25f);
    EXPECT_FALSE(list.was_read());
  }
}

}  // namespace
}  // namespace rainobj
