// CSV, JSON and SVG of rainobj-verify on a hand-made case result, the pair diagnostics, the text
// escapes and the replace-by-rename write.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "attributes/pair_diagnostics.h"
#include "common/run_error.h"
#include "common/run_storage.h"
#include "grids/basemap.h"
#include "outputs/case_map.h"
#include "outputs/output_files.h"
#include "outputs/pair_table.h"
#include "support/scratch_folder.h"

namespace fs = std::filesystem;

namespace rainobj {
namespace {

using testing::read_file;
using testing::ScratchFolder;

void add_station(StationTable& table, int& nrows, float id, float lon, float lat, float object,
                 float value) {
  ++nrows;
  table.ensure_rows(nrows);
  table.station_id(nrows) = id;
  table.lon(nrows) = lon;
  table.lat(nrows) = lat;
  table.object_no(nrows) = object;
  table.value(nrows) = value;
}

// Two pairs: pair 1 large on both sides, pair 2 small (two and one stations) with coinciding
// centres; observed object 3 is unmatched.
const CaseInput kDefaultInput;

std::unique_ptr<RunStorage> two_pair_run(const CaseInput& input = kDefaultInput) {
  auto run = std::make_unique<RunStorage>(input);
  int& no = run->nrow_ob;
  add_station(run->sta_ob, no, 57001, 117.0f, 30.5f, 1, 60);
  add_station(run->sta_ob, no, 57002, 113.0f, 29.5f, 1, 70);
  add_station(run->sta_ob, no, 57003, 116.0f, 31.5f, 1, 80);
  add_station(run->sta_ob, no, 57004, 114.0f, 28.5f, 1, 90);
  add_station(run->sta_ob, no, 57005, 115.0f, 30.0f, 1, 100);
  add_station(run->sta_ob, no, 57006, 120.0f, 40.0f, 2, 55);
  add_station(run->sta_ob, no, 57007, 121.0f, 40.0f, 2, 65);
  add_station(run->sta_ob, no, 57008, 100.0f, 25.0f, 3, 51);
  int& ne = run->nrow_ec;
  for (int k = 0; k < 6; ++k)
    add_station(run->sta_ec, ne, 58001 + k, 115.0f + k * 0.4f, 31.0f, 1, 70);
  add_station(run->sta_ec, ne, 58007, 120.5f, 40.0f, 2, 52);
  run->nobj_ob = 3;
  run->nobj_ec = 2;
  run->npair = 2;
  run->attr_ob(1) = {115.0f,    30.0f,  2.828427f, 2.0f,  3.236068f,
                     1.236068f, 31.75f, 5.0f,      80.0f, 100.0f};
  run->attr_ec(1) = {116.0f, 31.0f, 2.0f, 1.5f, 2.5f, 1.0f, -60.0f, 2.5f, 70.0f, 120.0f};
  run->attr_ob(2) = {120.5f, 40.0f};
  run->attr_ec(2) = {120.5f, 40.0f};
  return run;
}

// The result a run with these tables hands back.
CaseResult result_of(const RunStorage& run) {
  CaseResult result;
  result.settings = run.settings;
  result.station_list = run.input->station_list.name();
  result.npair = run.npair;
  const auto side = [&run](SideResult& out, const StationSource& source, const StationTable& t,
                           int nrows, int nobj, const PairAttributeTable& attributes) {
    out.source = source.name();
    for (int r = 1; r <= nrows; ++r) {
      out.matched.push_back({t.station_id(r), t.lon(r), t.lat(r), t.object_no(r), t.value(r)});
    }
    out.objects_matched = nobj;
    for (int k = 1; k <= run.npair; ++k) out.attributes.push_back(attributes(k));
  };
  side(result.observed, run.input->observed, run.sta_ob, run.nrow_ob, run.nobj_ob, run.attr_ob);
  side(result.forecast, run.input->forecast, run.sta_ec, run.nrow_ec, run.nobj_ec, run.attr_ec);
  for (int k = 1; k <= run.npair; ++k) {
    PairRecord p;
    p.pair = k;
    p.obs_stations = object_station_count(run.sta_ob, run.nrow_ob, k);
    p.fcst_stations = object_station_count(run.sta_ec, run.nrow_ec, k);
    p.obs = run.attr_ob(k);
    p.fcst = run.attr_ec(k);
    p.diagnostics = pair_diagnostics(p.obs, p.obs_stations, p.fcst, p.fcst_stations);
    result.pairs.push_back(p);
  }
  return result;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Expected diagnostics were worked out separately (haversine and bearing on the sphere of
// radius 6371 km, 6371 x pi / 180 km per degree), rounded to float, shortest form.
TEST(VerifyPairs, CsvHoldsCountsAttributesAndDiagnostics) {
  const auto run = two_pair_run();
  EXPECT_EQ(pairs_csv(result_of(*run)),
            "pair,obs_stations,fcst_stations,"
            "obs_mean_lon,obs_mean_lat,obs_ew_width,obs_ns_width,obs_major_axis,obs_minor_axis,"
            "obs_tilt,obs_area,obs_mean_precip,obs_max_precip,"
            "fcst_mean_lon,fcst_mean_lat,fcst_ew_width,fcst_ns_width,fcst_major_axis,"
            "fcst_minor_axis,fcst_tilt,fcst_area,fcst_mean_precip,fcst_max_precip,"
            "displacement_deg,displacement_km,bearing_deg,obs_area_km2,fcst_area_km2,area_ratio,"
            "tilt_diff_deg,major_axis_ratio,mean_precip_diff,max_precip_diff\n"
            "1,5,6,115,30,2.828427,2,3.236068,1.236068,31.75,5,80,100,"
            "116,31,2,1.5,2.5,1,-60,2.5,70,120,"
            "1.4142135,146.77568,40.49644,53539.04,26495.709,0.5,88.29652,0.7725425,-10,20\n"
            // Small objects: no shape comparisons; coinciding centres: no bearing.
            "2,2,1,120.5,40,0,0,0,0,0,0,0,0,120.5,40,0,0,0,0,0,0,0,0,"
            "0,0,,0,0,,,,,\n");
}

TEST(VerifyPairs, NoPairsGiveTheHeaderAlone) {
  const RunStorage run(kDefaultInput);
  const std::string csv = pairs_csv(result_of(run));
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1);
  EXPECT_NE(pairs_json(result_of(run), ".").find("\"pairs\": []"), std::string::npos);
}

TEST(VerifyPairs, DiagnosticEdgeCases) {
  const PairAttributes base{110.0f, 0.0f, 1, 1, 2.0f, 1.0f, 10.0f, 4.0f, 60.0f, 70.0f};
  PairAttributes west = base, south = base, opposite_tilt = base;
  west.mean_lon = 109.0f;
  south.mean_lat = -1.0f;
  opposite_tilt.tilt = -80.0f;  // 90 x 3.14 / pi degrees from 10: folded to below 90
  const PairDiagnostics w = pair_diagnostics(base, 5, west, 5);
  EXPECT_EQ(shortest_real(w.bearing_deg), "270");
  EXPECT_EQ(shortest_real(pair_diagnostics(base, 5, south, 5).bearing_deg), "180");
  // 90 x 3.14 / pi = 89.954373... true degrees between the axes; as a float 89.954376.
  EXPECT_EQ(shortest_real(pair_diagnostics(base, 5, opposite_tilt, 5).tilt_diff_deg), "89.95438");
  // The exact 90.0 of an axis along a meridian and the scaled atan of a nearly vertical axis
  // the other way (-90.0456) are almost the same axis.
  PairAttributes vertical = base, nearly_vertical = base;
  vertical.tilt = 90.0f;
  nearly_vertical.tilt = -90.0456f;
  EXPECT_NEAR(pair_diagnostics(vertical, 5, nearly_vertical, 5).tilt_diff_deg, 0.0, 1e-4);

  // Zero denominators are no value, never inf or nan in the files.
  PairAttributes no_area = base;
  no_area.area = 0.0f;
  no_area.major_axis = 0.0f;
  const PairDiagnostics z = pair_diagnostics(no_area, 5, base, 5);
  EXPECT_TRUE(std::isnan(z.area_ratio));
  EXPECT_TRUE(std::isnan(z.major_axis_ratio));
  EXPECT_EQ(shortest_real(z.area_ratio), "");
  EXPECT_EQ(shortest_real(INFINITY), "");
  EXPECT_EQ(shortest_real(1e300), "");  // a ratio over a tiny area: infinite as a float
  // 0 / 0 as well.
  EXPECT_TRUE(std::isnan(pair_diagnostics(no_area, 5, no_area, 5).area_ratio));
}

TEST(VerifyPairs, StationCountsComeFromTheTablesAfterMatching) {
  const auto run = two_pair_run();
  EXPECT_EQ(object_station_count(run->sta_ob, run->nrow_ob, 1), 5);
  EXPECT_EQ(object_station_count(run->sta_ob, run->nrow_ob, 3), 1);
  // Rows beyond the count are not counted.
  EXPECT_EQ(object_station_count(run->sta_ob, 4, 1), 4);
}

TEST(VerifyPairs, JsonHoldsSettingsFileNamesAndNestedSides) {
  CaseInput input;
  input.observed = StationSource::file("obs \"q\" \\ \xB9\xDB.000");  // a GBK byte pair in the name
  auto run = two_pair_run(input);
  run->settings.missing_value = 9999.0f;
  run->settings.threshold = 25.0f;
  const std::string json = pairs_json(result_of(*run), ".");
  // Quotes and backslashes escaped, the invalid UTF-8 bytes replaced by U+FFFD.
  EXPECT_NE(json.find("\"observed\": \"obs \\\"q\\\" \\\\ \xEF\xBF\xBD\xEF\xBF\xBD.000\""),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"threshold\": 25, \"missing\": 9999, \"merge_rate_obs\": 0.3, "
                      "\"merge_rate_fcst\": 0.2, \"min_rate\": 0.3, \"radius\": 2, "
                      "\"observed_grid_code\": 0, \"forecast_grid_code\": 0}"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"fcst\": {\"mean_lon\": 116, \"mean_lat\": 31, \"ew_width\": 2, "
                      "\"ns_width\": 1.5, \"major_axis\": 2.5, \"minor_axis\": 1, \"tilt\": -60, "
                      "\"area\": 2.5, \"mean_precip\": 70, \"max_precip\": 120}"),
            std::string::npos);
  EXPECT_NE(json.find("\"displacement_deg\": 0, \"displacement_km\": 0, \"bearing_deg\": null"),
            std::string::npos);
  EXPECT_EQ(json.find("nan"), std::string::npos);
  EXPECT_EQ(json.find("inf"), std::string::npos);
}

TEST(VerifyText, Escapes) {
  EXPECT_EQ(xml_text("a&b <c> \"d\" 'e'"), "a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;");
  // A control character XML cannot hold, a lone continuation byte, a truncated sequence.
  EXPECT_EQ(xml_text("x\x01y\x80z\xE2\x82"), "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
  // Well-formed UTF-8 passes: "降水".
  EXPECT_EQ(valid_utf8("\xE9\x99\x8D\xE6\xB0\xB4"), "\xE9\x99\x8D\xE6\xB0\xB4");
  // Overlong form and surrogate are not well-formed.
  EXPECT_EQ(valid_utf8("\xC0\xAF\xED\xA0\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(json_string("tab\there\n\x1F"), "\"tab\\there\\n\\u001f\"");
}

TEST(VerifyMap, OneMarkPerKeptStationAndAnEllipsePerShapedObject) {
  CaseInput input;
  input.forecast = StationSource::file("/far/away/fc<1>&.036");
  auto run = two_pair_run(input);
  const std::string svg = case_map_svg(result_of(*run));
  EXPECT_EQ(count(svg, "class=\"obs-station\""), 8u);
  EXPECT_EQ(count(svg, "class=\"fcst-station\""), 7u);
  // Only pair 1 has axes on both sides; pair 2's objects are too small.
  EXPECT_EQ(count(svg, "class=\"obs-object\""), 1u);
  EXPECT_EQ(count(svg, "class=\"fcst-object\""), 1u);
  EXPECT_EQ(count(svg, "class=\"pair-label\""), 4u);
  // Grey for the station of the unmatched observed object, the amount's colour for the others.
  const auto mark_of = [&svg](const std::string& station) {
    const std::size_t title = svg.find("<title>" + station + ":");
    const std::size_t circle = svg.rfind("<circle", title);
    return title == std::string::npos ? std::string() : svg.substr(circle, title - circle);
  };
  EXPECT_NE(mark_of("observed station 57008").find("fill=\"#9a9a9a\""), std::string::npos);
  EXPECT_NE(mark_of("observed station 57001").find("fill=\"#1fa187\""), std::string::npos);
  EXPECT_NE(mark_of("observed station 57005").find("fill=\"#365c8d\""), std::string::npos);
  EXPECT_NE(mark_of("forecast station 58001").find("stroke=\"#1fa187\""), std::string::npos);
  // The title names the file, not where it lies.
  EXPECT_NE(svg.find("fc&lt;1&gt;&amp;.036"), std::string::npos);
  EXPECT_EQ(svg.find("/far/away"), std::string::npos);
  // Coastlines and borders where the files are, else a word that there are none.
  const bool basemap = basemap_within(0.0, 360.0, -90.0, 90.0).present;
  EXPECT_EQ(svg.find("class=\"no-basemap\"") != std::string::npos, !basemap);
  EXPECT_EQ(svg.find("class=\"coastline\"") != std::string::npos, basemap);
  EXPECT_EQ(svg.find("fc<1>"), std::string::npos);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
}

// The numbers (x, y) of the pair labels, in the order drawn.
std::vector<std::array<double, 2>> label_positions(const std::string& svg) {
  std::vector<std::array<double, 2>> at;
  const std::string mark = "<text x=\"";
  for (std::size_t k = svg.find(mark); k != std::string::npos; k = svg.find(mark, k + 1)) {
    const std::size_t end = svg.find('>', k);
    if (svg.substr(k, end - k).find("pair-label") == std::string::npos) continue;
    const double x = std::stod(svg.substr(k + mark.size()));
    const double y = std::stod(svg.substr(svg.find("y=\"", k) + 3));
    at.push_back({x, y});
  }
  return at;
}

TEST(VerifyMap, PairNumbersStandClearOfEachOtherAndOfColour) {
  const auto run = two_pair_run();
  // Both centres of pair 2 on pair 1's forecast centre: the forecast numbers of both pairs
  // would lie on one another without the nudging.
  run->attr_ob(2) = {116.0f, 31.0f};
  run->attr_ec(2) = {116.0f, 31.0f};
  const std::string svg = case_map_svg(result_of(*run));
  const auto at = label_positions(svg);
  ASSERT_EQ(at.size(), 4u);
  for (std::size_t i = 0; i < at.size(); ++i) {
    for (std::size_t j = i + 1; j < at.size(); ++j) {
      EXPECT_TRUE(std::fabs(at[i][0] - at[j][0]) >= 9.5 || std::fabs(at[i][1] - at[j][1]) >= 15.0)
          << "labels " << i << " and " << j << " overlap";
    }
  }
  // Arrow and numbers are dark over white whatever the pair's colour.
  EXPECT_NE(svg.find("class=\"displacement\" x1="), std::string::npos);
  EXPECT_NE(svg.find("class=\"pair-labels\" font-size=\"15\" font-weight=\"bold\" "
                     "fill=\"#111111\" stroke=\"white\""),
            std::string::npos);
  EXPECT_EQ(svg.find("stroke=\"#d62728\" stroke-width=\"1.5\" marker-end"), std::string::npos);
}

// A network along a meridian makes a tall, narrow map and one along a parallel a flat one: the
// graticule labels fewer degrees there, never so close that the labels run into each other.
TEST(VerifyMap, GraticuleLabelsNeverRunIntoEachOther) {
  const auto positions = [](const std::string& svg, const std::string& unit, const char* axis) {
    std::vector<std::pair<double, std::size_t>> at;  // position, label length in characters
    for (std::size_t end = svg.find(unit + "</text>"); end != std::string::npos;
         end = svg.find(unit + "</text>", end + 1)) {
      const std::size_t open = svg.rfind("<text ", end), text = svg.find('>', open) + 1;
      const std::size_t from = svg.find(axis, open) + std::string(axis).size();
      at.push_back({std::stod(svg.substr(from)), end - text + 2});  // "°" is two bytes
    }
    return at;
  };
  for (const bool along_meridian : {true, false}) {
    SCOPED_TRACE(along_meridian ? "along a meridian" : "along a parallel");
    auto run = std::make_unique<RunStorage>(kDefaultInput);
    for (int k = 0; k <= 16; ++k) {
      const float lon = along_meridian ? 110.0f + 1.5f * static_cast<float>(k % 2)
                                       : 90.0f + 2.0f * static_cast<float>(k);
      const float lat =
          along_meridian ? 20.0f + static_cast<float>(k) : 30.0f + 1.0f * static_cast<float>(k % 2);
      add_station(run->sta_ob, run->nrow_ob, 57001 + k, lon, lat, 1, 60);
      add_station(run->sta_ec, run->nrow_ec, 58001 + k, lon + 0.05f, lat, 1, 60);
    }
    run->nobj_ob = 1;
    run->nobj_ec = 1;
    const std::string svg = case_map_svg(result_of(*run), BasemapSource{{}, true});
    const auto x = positions(svg,
                             "\xC2\xB0"
                             "E",
                             "x=\"");
    const auto y = positions(svg,
                             "\xC2\xB0"
                             "N",
                             "y=\"");
    ASSERT_GE(x.size(), 2u);
    ASSERT_GE(y.size(), 2u);
    // About 6 px a character of the 12 px font along x; a line of text along y.
    for (std::size_t k = 1; k < x.size(); ++k)
      EXPECT_GE(x[k].first - x[k - 1].first, 6.0 * static_cast<double>(x[k].second - 1))
          << "x " << k;
    for (std::size_t k = 1; k < y.size(); ++k)
      EXPECT_GE(y[k - 1].first - y[k].first, 16.0) << "y " << k;
  }
}

TEST(VerifyMap, AmountsTakeTheClassOfTheFixedScale) {
  const auto scale = precipitation_scale();
  ASSERT_EQ(scale.size(), 8u);
  const std::vector<std::pair<float, std::string_view>> cases = {
      {-1.0f, scale[0].colour},  {0.0f, scale[0].colour},    {9.99f, scale[0].colour},
      {10.0f, scale[1].colour},  {50.0f, scale[3].colour},   {99.9f, scale[4].colour},
      {250.0f, scale[7].colour}, {9999.0f, scale[7].colour}, {NAN, scale[0].colour}};
  for (const auto& [mm, colour] : cases) EXPECT_EQ(precipitation_colour(mm), colour) << mm;
  // Every class has a label on the colour bar.
  const std::string svg = case_map_svg(result_of(*two_pair_run()));
  for (const auto& c : scale) {
    EXPECT_NE(svg.find("fill=\"" + std::string(c.colour) + "\"/>"), std::string::npos) << c.colour;
    EXPECT_NE(svg.find(">" + shortest_real(c.lower_mm) + "</text>"), std::string::npos);
  }
}

TEST(VerifyMap, EmptyRunStillDrawsAMap) {
  const RunStorage run(kDefaultInput);
  const std::string svg = case_map_svg(result_of(run));
  EXPECT_NE(svg.find("no station above the threshold"), std::string::npos);
  EXPECT_EQ(count(svg, "-station\""), 0u);
  EXPECT_EQ(svg.find("nan"), std::string::npos);
}

TEST(VerifyFiles, ReplaceByRenameLeavesNoTemporary) {
  const ScratchFolder scratch;
  const fs::path& dir = scratch.path();
  const fs::path target = scratch.write("pairs.csv", "old");
  write_file_replacing(target, "new\n");
  EXPECT_EQ(read_file(target), "new\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A folder in the way: the write fails naming the file, nothing is left behind.
  fs::create_directory(dir / "taken");
  EXPECT_THROW(write_file_replacing(dir / "taken", "x"), RunError);
  EXPECT_THROW(write_file_replacing(dir / "missing" / "p.csv", "x"), RunError);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace rainobj
