/*
 * Compares the text of pair_report_text with complete expected strings. Each test fills a
 * ReportTables and report hands its members on. A pair gives a block of six lines: a title, a
 * caption split over two lines, the ob values, the ec values and a line holding one blank. The
 * captions are GBK bytes unless utf8 is set.
 */
#include "text_io/pair_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/station_table.h"

namespace rainobj {
namespace {

// " 第           1 对配对目标"
const std::string kTitle1 = " \xB5\xDA           1 \xB6\xD4\xC5\xE4\xB6\xD4\xC4\xBF\xB1\xEA\n";
// " 平均经度 平均纬度 东西宽 南北宽 主轴长度 次轴宽度 倾角 覆盖面积 平均降水 最大降": one blank
// and the first 79 bytes of the caption, 80 characters.
const std::string kCaptionLine1 =
    " \xC6\xBD\xBE\xF9\xBE\xAD\xB6\xC8 \xC6\xBD\xBE\xF9\xCE\xB3\xB6\xC8 \xB6\xAB\xCE\xF7\xBF\xED "
    "\xC4\xCF\xB1\xB1\xBF\xED \xD6\xF7\xD6\xE1\xB3\xA4\xB6\xC8 \xB4\xCE\xD6\xE1\xBF\xED\xB6\xC8 "
    "\xC7\xE3\xBD\xC7 \xB8\xB2\xB8\xC7\xC3\xE6\xBB\xFD \xC6\xBD\xBE\xF9\xBD\xB5\xCB\xAE "
    "\xD7\xEE\xB4\xF3\xBD\xB5\n";
// " 水"
const std::string kCaptionLine2 = " \xCB\xAE\n";
// Ten fields of 8 columns without the ob or ec label, so it serves for both lines.
const std::string kZeroValues =
    "    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00    0.00\n";

// Several values have more digits than the report shows, so rounding to two decimals is tested
// too: 2.82842708 becomes 2.83 and -31.7335625 becomes -31.73.
PairAttributes five_station_object() {
  PairAttributes a;
  a.mean_lon = 115.0f;
  a.mean_lat = 30.0f;
  a.ew_width = 2.82842708f;
  a.ns_width = 2.0f;
  a.major_axis = 3.23606801f;
  a.minor_axis = 1.23606801f;
  a.tilt = -31.7335625f;
  a.area = 5.0f;
  a.mean_precip = 80.0f;
  a.max_precip = 100.0f;
  return a;
}

// The tables the report is made from.
struct ReportTables {
  // Number of blocks to print; the tables are indexed from 1 up to it.
  int npair = 0;
  PairAttributeTable attr_ob{kMaxPairs};
  PairAttributeTable attr_ec{kMaxPairs};
  bool utf8 = false;
};

std::string report(const ReportTables& run) {
  return pair_report_text(run.npair, run.attr_ob, run.attr_ec, run.utf8);
}

TEST(PairReport, NoPairsPrintsNothing) {
  ReportTables run;
  // A filled row alone prints nothing, as npair decides.
  run.attr_ob(1) = five_station_object();
  EXPECT_EQ(report(run), "");
}

TEST(PairReport, BlockOfOnePair) {
  ReportTables run;
  run.npair = 1;
  run.attr_ob(1) = five_station_object();
  PairAttributes& ec = run.attr_ec(1);
  // Fields have no separator of their own, so in the expected line the two overflowing ones join
  // the ec label in one run of asterisks.
  ec.mean_lon = 100000.0f;   // 9 characters at 2 decimals: too wide
  ec.mean_lat = -99999.99f;  // likewise with its sign
  ec.ew_width = 99999.99f;   // just fits
  ec.ns_width = 0.5f;
  ec.tilt = -0.25f;

  EXPECT_EQ(
      report(run),
      kTitle1 + kCaptionLine1 + kCaptionLine2 +
          "ob  115.00   30.00    2.83    2.00    3.24    1.24  -31.73    5.00   80.00  100.00\n"
          "ec****************99999.99    0.50    0.00    0.00   -0.25    0.00    0.00    0.00\n"
          " \n");
}

TEST(PairReport, ManyPairsAndPairsNeverComputed) {
  // The attribute tables keep their first capacity; pairs beyond it print as zeros.
  ReportTables run;
  run.npair = 123;
  // Pair 1 has only its ob side filled, so its ec line must be zeros.
  run.attr_ob(1) = five_station_object();
  const std::string text = report(run);

  const std::string block1 =
      kTitle1 + kCaptionLine1 + kCaptionLine2 +
      "ob  115.00   30.00    2.83    2.00    3.24    1.24  -31.73    5.00   80.00  100.00\n" +
      "ec" + kZeroValues + " \n";
  // " 第         123 对配对目标"
  const std::string block123 = " \xB5\xDA         123 \xB6\xD4\xC5\xE4\xB6\xD4\xC4\xBF\xB1\xEA\n" +
                               kCaptionLine1 + kCaptionLine2 + "ob" + kZeroValues + "ec" +
                               kZeroValues + " \n";
  // Without this guard a short text would make the subtraction below wrap round and substr throw.
  ASSERT_GE(text.size(), block1.size() + block123.size());
  EXPECT_EQ(text.substr(0, block1.size()), block1);
  EXPECT_EQ(text.substr(text.size() - block123.size()), block123);
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1u : 0u;
  // Only the first and last blocks are compared in full; the count of 738 lines covers those
  // between.
  EXPECT_EQ(lines, 6u * 123u);
}

// The first caption line has 35 Chinese characters and 9 blanks between words. That is 79 bytes in
// GBK but 114 in UTF-8, so the break has to follow the character, not a byte count. The value
// lines do not change with the encoding.
TEST(PairReport, Utf8CaptionsSplitWhereTheGbkOnesDo) {
  ReportTables run;
  run.utf8 = true;
  run.npair = 1;
  run.attr_ob(1) = five_station_object();

  EXPECT_EQ(
      report(run),
      // " 第           1 对配对目标"
      " \xE7\xAC\xAC           1 \xE5\xAF\xB9\xE9\x85\x8D\xE5\xAF\xB9\xE7\x9B\xAE\xE6\xA0\x87\n"
      // " 平均经度 平均纬度 东西宽 南北宽 主轴长度 次轴宽度 倾角 覆盖面积 平均降水 最大降"
      " \xE5\xB9\xB3\xE5\x9D\x87\xE7\xBB\x8F\xE5\xBA\xA6 \xE5\xB9\xB3\xE5\x9D\x87\xE7\xBA\xAC"
      "\xE5\xBA\xA6 \xE4\xB8\x9C\xE8\xA5\xBF\xE5\xAE\xBD \xE5\x8D\x97\xE5\x8C\x97\xE5\xAE\xBD "
      "\xE4\xB8\xBB\xE8\xBD\xB4\xE9\x95\xBF\xE5\xBA\xA6 \xE6\xAC\xA1\xE8\xBD\xB4\xE5\xAE\xBD"
      "\xE5\xBA\xA6 \xE5\x80\xBE\xE8\xA7\x92 \xE8\xA6\x86\xE7\x9B\x96\xE9\x9D\xA2\xE7\xA7\xAF "
      "\xE5\xB9\xB3\xE5\x9D\x87\xE9\x99\x8D\xE6\xB0\xB4 \xE6\x9C\x80\xE5\xA4\xA7\xE9\x99\x8D\n"
      // " 水"
      " \xE6\xB0\xB4\n"
      "ob  115.00   30.00    2.83    2.00    3.24    1.24  -31.73    5.00   80.00  100.00\n"
      "ec" +
          kZeroValues + " \n");
}

}  // namespace
}  // namespace rainobj
