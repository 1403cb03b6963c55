// The season page as a reader sees it, read back from its SVG: markers that do not cover one
// another or the labels, nothing cut at the frame's corners, CSI labels away from the bias
// labels, leads told apart in the scatter, panels of one size, and a season of one pair drawn
// and worded as one.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "generated_season.h"
#include "rainobj/rainobj.h"
#include "support/small_case.h"

namespace rainobj {
namespace {

// The small case's stations as records: one object on each side, the forecast a quarter
// degree east of the observed.
std::vector<StationRecord> records(const char* file) {
  std::vector<StationRecord> out;
  const std::string text = file;
  std::size_t at = 0;
  for (int line = 0; line < 5; ++line) at = text.find('\n', at) + 1;  // the header
  const std::regex record(R"((\S+) (\S+) (\S+) (\S+) (\S+)\n)");
  for (std::sregex_iterator m(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(), record),
       end;
       m != end; ++m) {
    out.push_back({std::stof((*m)[1]), std::stof((*m)[2]), std::stof((*m)[3]), std::stof((*m)[4]),
                   std::stof((*m)[5])});
  }
  return out;
}

SeasonCase small_case(std::string name, std::string model, std::string lead, bool perfect,
                      float wetter = 0.0f) {
  SeasonCase c;
  c.name = std::move(name);
  c.model = std::move(model);
  c.lead = std::move(lead);
  c.input.observed = StationSource::records(records(testing::kSmallObserved), "obs");
  std::vector<StationRecord> forecast =
      records(perfect ? testing::kSmallObserved : testing::kSmallForecast);
  for (StationRecord& r : forecast) r.precip += wetter;
  c.input.forecast = StationSource::records(std::move(forecast), "fcst");
  c.input.station_list = StationListSource::stations(
      {{60001, 112.0f, 30.0f}, {60002, 112.5f, 30.5f}, {60003, 113.0f, 30.0f}});
  return c;
}

std::string page(const std::vector<SeasonCase>& cases) {
  SeasonOptions o;
  o.jobs = 1;
  o.bootstrap = 50;
  return run_season(cases, o).report_html;
}

std::vector<std::string> panels(const std::string& html) {
  std::vector<std::string> out;
  for (std::size_t at = html.find("<svg "); at != std::string::npos; at = html.find("<svg ", at)) {
    const std::size_t end = html.find("</svg>", at) + 6;
    out.push_back(html.substr(at, end - at));
    at = end;
  }
  return out;
}

struct Point {
  double x, y;
};
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

struct Rect {
  double x, y, width, height;
};

Rect frame(const std::string& svg) {
  std::smatch m;
  const std::regex rect(
      R"re(<rect x="([-\d.]+)" y="([-\d.]+)" width="([\d.]+)" height="([\d.]+)" fill="none" stroke="#444"/>)re");
  EXPECT_TRUE(std::regex_search(svg, m, rect));
  return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

// Centres of the groups' markers (radius 5: circles and squares; the legend's are smaller).
std::vector<Point> group_markers(const std::string& svg) {
  std::vector<Point> out;
  const std::regex circle(R"re(<circle cx="([-\d.]+)" cy="([-\d.]+)" r="5.0" fill="#)re");
  const std::regex square(
      R"re(<rect x="([-\d.]+)" y="([-\d.]+)" width="10.0" height="10.0" fill="#)re");
  for (std::sregex_iterator m(svg.begin(), svg.end(), circle), end; m != end; ++m) {
    out.push_back({std::stod((*m)[1]), std::stod((*m)[2])});
  }
  for (std::sregex_iterator m(svg.begin(), svg.end(), square), end; m != end; ++m) {
    out.push_back({std::stod((*m)[1]) + 5, std::stod((*m)[2]) + 5});
  }
  return out;
}

// Rough centres of the labels of a class: a three-character label at 9 px is about 16 wide.
std::vector<Point> label_centres(const std::string& svg, const std::string& css_class) {
  std::vector<Point> out;
  const std::regex label(
      "<text x=\"([-\\d.]+)\" y=\"([-\\d.]+)\"( text-anchor=\"(\\w+)\")? class=\"" + css_class +
      "\">");
  for (std::sregex_iterator m(svg.begin(), svg.end(), label), end; m != end; ++m) {
    const std::string anchor = (*m)[4];
    const double shift = anchor == "end" ? -8 : anchor == "middle" ? 0 : 8;
    out.push_back({std::stod((*m)[1]) + shift, std::stod((*m)[2]) - 3});
  }
  return out;
}

// Two models with the same perfect case (both at POD 1, success ratio 1) and a displaced case
// at another lead.
const std::string& crowded_page() {
  static const std::string kPage =
      page({small_case("a24", "a", "24", true), small_case("b24", "b", "24", true),
            small_case("a36", "a", "36", false)});
  return kPage;
}

TEST(SeasonPage, PerformanceDiagramsKeepMarkersAndLabelsApartAndInside) {
  const std::vector<std::string> svgs = panels(crowded_page());
  ASSERT_GE(svgs.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "stations" : "objects");
    const Rect box = frame(svgs[k]);
    const std::vector<Point> markers = group_markers(svgs[k]);
    ASSERT_EQ(markers.size(), 3u);
    for (std::size_t i = 0; i < markers.size(); ++i) {
      // Whole inside the frame, the one at (1, 1) too.
      EXPECT_GE(markers[i].x - 5, box.x);
      EXPECT_LE(markers[i].x + 5, box.x + box.width);
      EXPECT_GE(markers[i].y - 5, box.y);
      EXPECT_LE(markers[i].y + 5, box.y + box.height);
      for (std::size_t j = i + 1; j < markers.size(); ++j) {
        EXPECT_GE(distance(markers[i], markers[j]), 11.0) << "markers " << i << " and " << j;
      }
    }
    const std::vector<Point> csi = label_centres(svgs[k], "csi");
    const std::vector<Point> bias = label_centres(svgs[k], "bias");
    ASSERT_EQ(csi.size(), 9u);
    ASSERT_EQ(bias.size(), 9u);
    for (const Point& c : csi) {
      for (const Point& b : bias)
        EXPECT_GE(distance(c, b), 30.0) << "CSI label at " << c.x << "," << c.y;
      for (const Point& m : markers) {
        EXPECT_FALSE(std::fabs(c.x - m.x) < 15 && std::fabs(c.y - m.y) < 10)
            << "CSI label at " << c.x << "," << c.y << " under a marker";
      }
    }
  }
}

TEST(SeasonPage, TheScatterTellsLeadsApartAndThePanelsAreOfOneSize) {
  const std::vector<std::string> svgs = panels(crowded_page());
  ASSERT_EQ(svgs.size(), 8u);
  const std::regex width(R"re(^<svg [^>]*width="(\d+)")re");
  std::smatch first;
  ASSERT_TRUE(std::regex_search(svgs[0], first, width));
  for (const std::string& svg : svgs) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, width));
    EXPECT_EQ(m[1], first[1]);
  }
  const std::string& scatter = svgs[4];
  ASSERT_NE(scatter.find("aria-label=\"displacement scatter\""), std::string::npos);
  EXPECT_NE(scatter.find("<circle"), std::string::npos);                              // lead 24
  EXPECT_TRUE(std::regex_search(scatter, std::regex(R"(<rect [^>]*fill-opacity)")));  // lead 36
  EXPECT_NE(scatter.find(">lead 24<"), std::string::npos);
  EXPECT_NE(scatter.find(">lead 36<"), std::string::npos);
  EXPECT_NE(scatter.find(">3 pairs<"), std::string::npos);
}

TEST(SeasonPage, ASeasonOfOnePairIsDrawnAndWordedAsOne) {
  const std::string html = page({small_case("c1", "m", "36", false)});
  EXPECT_NE(html.find("1 case, 0 failed"), std::string::npos);
  EXPECT_NE(html.find(">1 pair<"), std::string::npos);
  EXPECT_EQ(html.find("1 cases"), std::string::npos);
  EXPECT_EQ(html.find("1 pairs"), std::string::npos);
  // Every interval of one case is a point: its value, no range from a value to itself...
  EXPECT_FALSE(std::regex_search(html, std::regex(R"(>([-\d.]+)&#8211;\1<)")));
  // ... and no bar of no length.
  EXPECT_FALSE(std::regex_search(
      html, std::regex(R"re(<line x1="([-\d.]+)" y1="([-\d.]+)" x2="\1" y2="\2")re")));

  // The one bar of the mean difference: in the middle of the axis, under the frame's top.
  const std::vector<std::string> svgs = panels(html);
  ASSERT_EQ(svgs.size(), 8u);
  const std::string& histogram = svgs[6];
  ASSERT_NE(histogram.find("Mean precipitation difference"), std::string::npos);
  const Rect box = frame(histogram);
  std::smatch steps;
  ASSERT_TRUE(std::regex_search(
      histogram, steps,
      std::regex(
          R"re(<polyline points="([^"]*)" fill="none" stroke="#[0-9A-F]+" stroke-width="2"/>)re")));
  std::vector<Point> points;
  const std::string list = steps[1];
  const std::regex pair(R"(([-\d.]+),([-\d.]+))");
  for (std::sregex_iterator m(list.begin(), list.end(), pair), end; m != end; ++m) {
    points.push_back({std::stod((*m)[1]), std::stod((*m)[2])});
  }
  double top = box.y + box.height, bar_left = 0, bar_right = 0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (points[i].y == points[i + 1].y && points[i].y < top) {
      top = points[i].y;
      bar_left = points[i].x;
      bar_right = points[i + 1].x;
    }
  }
  EXPECT_GT(top, box.y + 5);
  EXPECT_NEAR((bar_left + bar_right) / 2, box.x + box.width / 2, 1.0);
}

// A forecast 20 mm too wet: no difference is near 0, so the line at 0 has no place on the axes.
TEST(SeasonPage, NothingOfAHistogramIsDrawnOnOrBeyondItsFrame) {
  const std::vector<std::string> svgs = panels(page({small_case("w", "m", "36", false, 20.0f)}));
  ASSERT_EQ(svgs.size(), 8u);
  for (std::size_t k = 5; k < 8; ++k) {
    SCOPED_TRACE(k);
    const Rect box = frame(svgs[k]);
    const std::regex line(R"re(<line x1="([-\d.]+)" y1="[-\d.]+" x2="([-\d.]+)" y2="([-\d.]+)")re");
    for (std::sregex_iterator m(svgs[k].begin(), svgs[k].end(), line), end; m != end; ++m) {
      // The upright lines over the plot (not the ticks outside it).
      if ((*m)[1] != (*m)[2] || std::stod((*m)[3]) > box.y + box.height) continue;
      EXPECT_GE(std::stod((*m)[1]), box.x);
      EXPECT_LE(std::stod((*m)[2]), box.x + box.width);
    }
    std::smatch steps;
    ASSERT_TRUE(std::regex_search(svgs[k], steps, std::regex(R"re(<polyline points="([^"]*)")re")));
    const std::string list = steps[1];
    const std::regex pair(R"(([-\d.]+),[-\d.]+)");
    for (std::sregex_iterator m(list.begin(), list.end(), pair), end; m != end; ++m) {
      EXPECT_GT(std::stod((*m)[1]), box.x + 1);
      EXPECT_LT(std::stod((*m)[1]), box.x + box.width - 1);
    }
  }
}

// Several thresholds and radii: the scores against threshold and the FSS against radius, each
// marker and bar inside its frame, the markers at one threshold or radius apart, the threshold
// labels under the frame and apart, every panel of the others' size.
TEST(SeasonPage, ScoresAgainstThresholdAndRadiusKeepMarkersApartAndInside) {
  std::vector<SeasonCase> cases = generated_cases(8);  // two models by two leads
  for (SeasonCase& c : cases) {
    ASSERT_EQ(set_case_option(c.input, "threshold", "30,50,p90"), "");
    ASSERT_EQ(set_case_option(c.input, "fss_radius", "0.5,1,2"), "");
  }
  const std::string html = page(cases);
  const std::vector<std::string> svgs = panels(html);
  ASSERT_EQ(svgs.size(), 8u + 4u + 1u);
  EXPECT_NE(html.find("3 thresholds; the diagrams, the lead plots and the distributions show "
                      "the cases at threshold 30."),
            std::string::npos);
  const std::regex width(R"re(^<svg [^>]*width="(\d+)" height="(\d+)")re");
  std::smatch first;
  ASSERT_TRUE(std::regex_search(svgs[0], first, width));
  const std::regex circle(R"re(<circle cx="([-\d.]+)" cy="([-\d.]+)" r="4.0" fill="#[0-9A-F])re");
  const std::regex square(
      R"re(<rect x="([-\d.]+)" y="([-\d.]+)" width="8.0" height="8.0" fill="#[0-9A-F])re");
  const std::regex bar(
      R"re(<line x1="([-\d.]+)" y1="([-\d.]+)" x2="\1" y2="([-\d.]+)" stroke="#[0-9A-F]+" stroke-width="1.5"/>)re");
  const std::regex place(
      R"re(<text x="([-\d.]+)" y="([-\d.]+)" text-anchor="middle">(p?[\d.]+)</text>)re");
  for (std::size_t k = 4; k < 9; ++k) {
    const std::string& svg = svgs[k];
    SCOPED_TRACE(svg.substr(0, 200));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, width));
    EXPECT_EQ(m[1], first[1]);
    EXPECT_EQ(m[2], "360");
    const Rect box = frame(svg);
    std::vector<Point> markers;
    for (std::sregex_iterator i(svg.begin(), svg.end(), circle), end; i != end; ++i) {
      markers.push_back({std::stod((*i)[1]), std::stod((*i)[2])});
    }
    for (std::sregex_iterator i(svg.begin(), svg.end(), square), end; i != end; ++i) {
      markers.push_back({std::stod((*i)[1]) + 4, std::stod((*i)[2]) + 4});
    }
    // A line per model and lead, a marker at each of the three places.
    ASSERT_EQ(markers.size(), 12u);
    for (std::size_t i = 0; i < markers.size(); ++i) {
      EXPECT_GE(markers[i].x - 4, box.x);
      EXPECT_LE(markers[i].x + 4, box.x + box.width);
      EXPECT_GE(markers[i].y - 4, box.y);
      EXPECT_LE(markers[i].y + 4, box.y + box.height);
      for (std::size_t j = i + 1; j < markers.size(); ++j) {
        EXPECT_GE(std::fabs(markers[i].x - markers[j].x), 8.0) << i << " and " << j;
      }
    }
    std::size_t bars = 0;
    for (std::sregex_iterator i(svg.begin(), svg.end(), bar), end; i != end; ++i, ++bars) {
      for (const int y : {2, 3}) {
        EXPECT_GE(std::stod((*i)[y]), box.y);
        EXPECT_LE(std::stod((*i)[y]), box.y + box.height);
      }
    }
    EXPECT_GT(bars, 6u);
    if (k == 8) {
      EXPECT_NE(svg.find("Fractions skill score at threshold 30"), std::string::npos);
      EXPECT_NE(svg.find("stroke-dasharray=\"5 3\""), std::string::npos);  // uniform skill
      continue;
    }
    std::vector<double> places;
    for (std::sregex_iterator i(svg.begin(), svg.end(), place), end; i != end; ++i) {
      if (std::stod((*i)[2]) < box.y + box.height) continue;  // not an x label
      places.push_back(std::stod((*i)[1]));
    }
    ASSERT_EQ(places.size(), 3u);
    for (std::size_t i = 1; i < places.size(); ++i) EXPECT_GE(places[i] - places[i - 1], 60.0);
  }
  EXPECT_NE(svgs[4].find(">p90</text>"), std::string::npos);
}

// A failed case is named once, whatever its thresholds, those the panels show or others.
TEST(SeasonPage, AFailedCaseIsNamedOnceAtAnyThresholds) {
  std::vector<SeasonCase> cases = generated_cases(4);  // its row 3 fails
  for (SeasonCase& c : cases) ASSERT_EQ(set_case_option(c.input, "threshold", "30,50"), "");
  ASSERT_EQ(set_case_option(cases[3].input, "threshold", "40"), "");
  std::string html = page(cases);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "another threshold" : "the shown ones");
    const std::size_t failed = html.find("<li>case 3");
    ASSERT_NE(failed, std::string::npos);
    EXPECT_EQ(html.find("<li>", failed + 1), std::string::npos);
    ASSERT_EQ(set_case_option(cases[3].input, "threshold", "30,50"), "");
    html = page(cases);
  }
}

}  // namespace
}  // namespace rainobj

namespace rainobj {
namespace {

// A season of ensembles: its five panels after the others, of their width, every marker and
// line inside its frame; a season without members has none of them.
TEST(SeasonPage, TheEnsemblePanelsAreDrawnInsideTheirFramesOnlyForEnsembles) {
  std::vector<SeasonCase> cases = generated_cases(8);  // two models by two leads
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Members: the case's forecast and other cases' forecasts on the same network.
    cases[i].members = {cases[i].input.forecast, cases[(i + 1) % 8].input.forecast,
                        cases[(i + 2) % 8].input.forecast};
  }
  const std::string html = page(cases);
  const std::vector<std::string> svgs = panels(html);
  ASSERT_NE(html.find("<h2>Ensemble</h2>"), std::string::npos);
  EXPECT_NE(html.find("Displacements and distributions"), std::string::npos);  // members' pairs
  ASSERT_EQ(svgs.size(), 4u + 5u + 4u);  // the ensemble's five before the distributions
  const std::regex width(R"re(^<svg [^>]*width="(\d+)")re");
  std::smatch first;
  ASSERT_TRUE(std::regex_search(svgs[0], first, width));
  const std::regex circle(R"re(<circle cx="([-\d.]+)" cy="([-\d.]+)" r="4.0" fill="#[0-9A-F])re");
  const std::regex polyline(R"re(<polyline points="([^"]+)" fill="none" stroke="#(?!999))re");
  const char* titles[] = {"reliability diagram", "sharpness", "ROC curve", "rank histogram",
                          "reliability diagram of the forecast objects"};
  for (std::size_t k = 4; k < 4 + 5; ++k) {
    const std::string& svg = svgs[k];
    EXPECT_NE(svg.find(titles[k - 4]), std::string::npos) << k;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, width));
    EXPECT_EQ(m[1], first[1]);
    const Rect box = frame(svg);
    std::size_t markers = 0;
    for (std::sregex_iterator i(svg.begin(), svg.end(), circle), end; i != end; ++i, ++markers) {
      EXPECT_GE(std::stod((*i)[1]) - 4, box.x);
      EXPECT_LE(std::stod((*i)[1]) + 4, box.x + box.width);
      EXPECT_GE(std::stod((*i)[2]) - 4, box.y);
      EXPECT_LE(std::stod((*i)[2]) + 4, box.y + box.height);
    }
    EXPECT_GT(markers, 0u) << titles[k - 4];
    std::size_t lines = 0;
    for (std::sregex_iterator i(svg.begin(), svg.end(), polyline), end; i != end; ++i, ++lines) {
      std::istringstream points((*i)[1].str());
      double x = 0, y = 0;
      char comma = 0;
      while (points >> x >> comma >> y) {
        EXPECT_GE(x, box.x);
        EXPECT_LE(x, box.x + box.width);
        EXPECT_GE(y, box.y);
        EXPECT_LE(y, box.y + box.height);
      }
    }
    EXPECT_EQ(lines, 4u) << titles[k - 4];  // one per model and lead (not the grey reference)
  }
  // The scores' table: a row per model and lead and all cases.
  const std::size_t table = html.find("<h2>Ensemble scores</h2>");
  ASSERT_NE(table, std::string::npos);
  const std::string rows = html.substr(table, html.find("</table>", table) - table);
  std::size_t row_count = 0;
  for (std::size_t at = rows.find("<tr"); at != std::string::npos; at = rows.find("<tr", at + 1)) {
    ++row_count;
  }
  EXPECT_EQ(row_count, 1u + 4u + 1u);  // the head, the models and leads, all cases
  EXPECT_NE(rows.find("<tr class=\"all\"><td colspan=\"2\">All cases</td><td>7</td><td>3</td>"),
            std::string::npos);
  const std::string plain = page(generated_cases(4));
  EXPECT_EQ(plain.find("<h2>Ensemble</h2>"), std::string::npos);
  EXPECT_EQ(plain.find("Ensemble scores"), std::string::npos);
}

}  // namespace
}  // namespace rainobj
