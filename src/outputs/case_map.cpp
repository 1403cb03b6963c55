// The SVG map of a run. Positions are plotted as the method sees them (plane longitude and
// latitude), with longitude scaled by the cosine of the stations' mean latitude so that the
// shapes on screen look like the shapes on the ground; the ellipses are traced point by point
// through the same mapping, so they stay true to the attributes under that scaling.
#include "outputs/case_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <vector>

#include "attributes/pair_diagnostics.h"
#include "common/station_table.h"
#include "grids/basemap.h"
#include "outputs/output_files.h"
#include "outputs/pair_table.h"

namespace rainobj {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Page layout, pixels.
constexpr double kLeft = 80.0;  // room for latitude labels
constexpr double kTop = 110.0;  // room for the title
constexpr double kMaxPlotWidth = 760.0;
constexpr double kMaxPlotHeight = 600.0;
constexpr double kBottom = 60.0;  // room for longitude labels
constexpr double kLegendGap = 40.0;
constexpr double kLegendWidth = 400.0;
constexpr double kMinPageWidth = 1000.0;

constexpr std::string_view kUnmatchedColour = "#9a9a9a";
// The pairs' colours: Okabe and Ito's colour-blind-safe set (2008) without its yellow and bluish
// green, which lie too near the station scale's, and its black, the ink of the arrows and
// crosses. Pairs beyond it take the colours again with dark dots along their outlines.
constexpr std::array<std::string_view, 5> kPairColours = {"#d55e00", "#0072b2", "#e69f00",
                                                          "#cc79a7", "#56b4e9"};

// Classes of daily rain in mm, the usual steps of the forecasters' rainfall grades; viridis,
// light to dark, which readers with any colour vision see as one ordered ramp.
constexpr std::array<PrecipitationClass, 8> kPrecipitationScale = {{{0.0f, "#fde725"},
                                                                    {10.0f, "#a0da39"},
                                                                    {25.0f, "#4ac16d"},
                                                                    {50.0f, "#1fa187"},
                                                                    {75.0f, "#277f8e"},
                                                                    {100.0f, "#365c8d"},
                                                                    {150.0f, "#46327e"},
                                                                    {250.0f, "#440154"}}};

// Marks, arrows and labels that must read over any colour: dark with a white halo.
constexpr std::string_view kInk = "#111111";

std::string fixed(double value, int decimals = 2) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string pair_colour(int pair) {
  return std::string(pair <= 0 ? kUnmatchedColour : pair_style(pair).colour);
}

// The dash pattern that draws a pair's dots along an outline: `cycle` dots 5 pixels apart in each
// group, groups 14 pixels apart (zero-length dashes with round caps).
std::string cycle_dots(int cycle) {
  std::string pattern;
  for (int k = 1; k < cycle; ++k) pattern += "0 5 ";
  return pattern + "0 14";
}

// The dots of a pair after the first round of colours, drawn over one of its outlines.
std::string outline_dots(int pair, const std::string& d) {
  const int cycle = pair_style(pair).cycle;
  if (cycle == 0) return {};
  return "<path class=\"pair-dots\" d=\"" + d + "\" fill=\"none\" stroke=\"" + std::string(kInk) +
         "\" stroke-width=\"3\" stroke-linecap=\"round\" stroke-dasharray=\"" + cycle_dots(cycle) +
         "\"/>\n";
}

// The pair a station belongs to, or 0 for a station of an unmatched object.
int station_pair(float object_no, int npair) {
  if (!(object_no >= 1.0f && object_no <= static_cast<float>(npair))) return 0;
  const int k = static_cast<int>(object_no);
  return static_cast<float>(k) == object_no ? k : 0;
}

struct Station {
  float id, lon, lat, value, object_no;
  int pair;
};

std::vector<Station> plotted_stations(const StationTable& table, int nrows, int npair) {
  std::vector<Station> stations;
  for (int r = 1; r <= nrows && r <= table.capacity(); ++r) {
    if (!std::isfinite(table.lon(r)) || !std::isfinite(table.lat(r))) continue;
    stations.push_back({table.station_id(r), table.lon(r), table.lat(r), table.value(r),
                        table.object_no(r), station_pair(table.object_no(r), npair)});
  }
  return stations;
}

// An object's principal-axis ellipse in plane degrees: full axis lengths from the attributes,
// the major axis at `tilt` from east towards north.
struct Ellipse {
  double lon, lat, semi_major, semi_minor, angle;  // angle in radians
};

bool object_ellipse(const PairAttributes& a, int stations, Ellipse& e) {
  if (stations <= kMostStationsWithoutShape) return false;
  for (const float v : {a.mean_lon, a.mean_lat, a.major_axis, a.minor_axis, a.tilt}) {
    if (!std::isfinite(v)) return false;
  }
  if (!(a.major_axis > 0.0f || a.minor_axis > 0.0f)) return false;
  e = {a.mean_lon, a.mean_lat, std::fabs(static_cast<double>(a.major_axis)) / 2.0,
       std::fabs(static_cast<double>(a.minor_axis)) / 2.0, tilt_radians(a.tilt)};
  return true;
}

struct Extent {
  double lon_min = INFINITY, lon_max = -INFINITY, lat_min = INFINITY, lat_max = -INFINITY;
  void add(double lon, double lat) {
    lon_min = std::min(lon_min, lon);
    lon_max = std::max(lon_max, lon);
    lat_min = std::min(lat_min, lat);
    lat_max = std::max(lat_max, lat);
  }
  bool empty() const { return !(lon_min <= lon_max); }
};

// Smallest of 1, 2, 2.5, 5 times a power of ten that is at least `target`.
double graticule_step(double target) {
  if (!(target > 0.0)) return 1.0;
  const double power = std::pow(10.0, std::floor(std::log10(target)));
  for (const double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (m * power >= target * (1.0 - 1e-9)) return m * power;
  }
  return 10.0 * power;
}

// Multiples of `step` within [low, high]; a bounded number, whatever the coordinates.
std::vector<double> graticule_values(double low, double high, double step) {
  std::vector<double> values;
  const double first = std::ceil(low / step);
  for (int k = 0; k < 100; ++k) {
    const double value = (first + k) * step;
    if (value > high) break;
    values.push_back(value);
  }
  return values;
}

int step_decimals(double step) {
  for (int d = 0; d < 4; ++d) {
    const double scaled = step * std::pow(10.0, d);
    if (std::fabs(scaled - std::round(scaled)) < 1e-6) return d;
  }
  return 4;
}

std::string degree_label(double value, int decimals, bool longitude) {
  const double unit = std::pow(10.0, -decimals);
  if (std::fabs(value) < unit / 2.0) return "0\xC2\xB0";  // 0°
  const char* hemisphere = longitude ? (value > 0 ? "E" : "W") : (value > 0 ? "N" : "S");
  return fixed(std::fabs(value), decimals) + "\xC2\xB0" + hemisphere;
}

class Page {
 public:
  Page() = default;
  Page(const Extent& extent, double mean_lat) {
    kx_ = std::cos(std::clamp(mean_lat, -80.0, 80.0) * kPi / 180.0);
    lon_min_ = extent.lon_min;
    lat_max_ = extent.lat_max;
    const double width_deg = (extent.lon_max - extent.lon_min) * kx_;
    const double height_deg = extent.lat_max - extent.lat_min;
    scale_ = std::min(kMaxPlotWidth / width_deg, kMaxPlotHeight / height_deg);
    width_ = width_deg * scale_;
    height_ = height_deg * scale_;
  }
  double x(double lon) const { return kLeft + (lon - lon_min_) * kx_ * scale_; }
  double y(double lat) const { return kTop + (lat_max_ - lat) * scale_; }
  double width() const { return width_; }
  double height() const { return height_; }
  double kx() const { return kx_; }

 private:
  double kx_ = 1.0, lon_min_ = 0.0, lat_max_ = 0.0, scale_ = 1.0, width_ = 0.0, height_ = 0.0;
};

std::string ellipse_path(const Page& page, const Ellipse& e) {
  constexpr int kVertices = 96;
  const double c = std::cos(e.angle), s = std::sin(e.angle);
  std::string d;
  for (int i = 0; i < kVertices; ++i) {
    const double t = 2.0 * kPi * i / kVertices;
    const double u = e.semi_major * std::cos(t), v = e.semi_minor * std::sin(t);
    const double lon = e.lon + u * c - v * s;
    const double lat = e.lat + u * s + v * c;
    d += (i == 0 ? "M" : " L") + fixed(page.x(lon)) + ' ' + fixed(page.y(lat));
  }
  return d + " Z";
}

std::string text_element(double x, double y, std::string_view content,
                         std::string_view attributes) {
  return "<text x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\" " + std::string(attributes) + ">" +
         std::string(content) + "</text>\n";
}

std::string setting(float value) { return shortest_real(value); }

// Characters of a UTF-8 text, for the width it takes on the page.
double glyphs(std::string_view text) {
  return static_cast<double>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A text cut at blanks into lines of at most `width` characters (a longer word stands alone).
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!line.empty() && glyphs(line) + 1 + glyphs(word) > static_cast<double>(width)) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// What the map shows: the plotted stations of each side and the ellipses of the pairs' objects
// that have axes, each ellipse with its pair number.
struct MapContent {
  std::vector<Station> obs, fcst;
  std::vector<std::pair<int, Ellipse>> obs_ellipses, fcst_ellipses;
  std::size_t station_count() const { return obs.size() + fcst.size(); }
};

MapContent map_content(const CaseResult& result) {
  MapContent content;
  content.obs = plotted_stations(station_table(result.observed.matched),
                                 static_cast<int>(result.observed.matched.size()), result.npair);
  content.fcst = plotted_stations(station_table(result.forecast.matched),
                                  static_cast<int>(result.forecast.matched.size()), result.npair);
  for (const PairRecord& p : result.pairs) {
    Ellipse e;
    if (object_ellipse(p.obs, p.obs_stations, e)) content.obs_ellipses.emplace_back(p.pair, e);
    if (object_ellipse(p.fcst, p.fcst_stations, e)) content.fcst_ellipses.emplace_back(p.pair, e);
  }
  return content;
}

// Where the map lies on the page: the extent in degrees (everything plotted, padded; the
// station list's cell grid when nothing is), the mean latitude that scales longitude, and the
// plot's edges in pixels.
struct MapFrame {
  Extent extent;
  double mean_lat = 0.0;
  Page page;
  double plot_right = 0.0, plot_bottom = 0.0, legend_x = 0.0;
};

MapFrame map_frame(const MapContent& content) {
  Extent extent;
  double lat_sum = 0.0;
  for (const auto* side : {&content.obs, &content.fcst}) {
    for (const Station& s : *side) {
      extent.add(s.lon, s.lat);
      lat_sum += s.lat;
    }
  }
  for (const auto* side : {&content.obs_ellipses, &content.fcst_ellipses}) {
    for (const auto& [pair, e] : *side) {
      const double c = std::cos(e.angle), s = std::sin(e.angle);
      const double half_lon = std::hypot(e.semi_major * c, e.semi_minor * s);
      const double half_lat = std::hypot(e.semi_major * s, e.semi_minor * c);
      extent.add(e.lon - half_lon, e.lat - half_lat);
      extent.add(e.lon + half_lon, e.lat + half_lat);
    }
  }
  if (extent.empty()) {
    // Nothing to plot: show the cell grid of the station list.
    extent.add(69.5, 9.5);
    extent.add(140.5, 60.5);
  } else {
    const double pad_lon = std::max(0.5, 0.05 * (extent.lon_max - extent.lon_min));
    const double pad_lat = std::max(0.5, 0.05 * (extent.lat_max - extent.lat_min));
    extent.lon_min -= pad_lon;
    extent.lon_max += pad_lon;
    extent.lat_min -= pad_lat;
    extent.lat_max += pad_lat;
  }
  const std::size_t station_count = content.station_count();
  const double mean_lat = station_count > 0 ? lat_sum / static_cast<double>(station_count)
                                            : (extent.lat_min + extent.lat_max) / 2.0;
  MapFrame frame{extent, mean_lat, Page(extent, mean_lat)};
  frame.plot_right = kLeft + frame.page.width();
  frame.plot_bottom = kTop + frame.page.height();
  frame.legend_x = frame.plot_right + kLegendGap;
  return frame;
}

// Coastlines and national borders, clipped to the plot.
std::string basemap_lines(const MapFrame& frame, const Basemap& basemap) {
  const auto path = [&frame](const std::vector<BasemapLine>& lines) {
    std::string d;
    for (const BasemapLine& line : lines) {
      // Points nearer than half a pixel to the last one drawn add nothing visible.
      double last_x = 0.0, last_y = 0.0;
      for (std::size_t k = 0; k < line.size(); ++k) {
        const double x = frame.page.x(line[k][0]), y = frame.page.y(line[k][1]);
        if (k > 0 && k + 1 < line.size() && std::hypot(x - last_x, y - last_y) < 0.5) continue;
        d += (k == 0 ? (d.empty() ? "M" : " M") : " L") + fixed(x, 1) + ' ' + fixed(y, 1);
        last_x = x;
        last_y = y;
      }
    }
    return d;
  };
  std::string svg = "<clipPath id=\"plot-area\"><rect x=\"" + fixed(kLeft) + "\" y=\"" +
                    fixed(kTop) + "\" width=\"" + fixed(frame.page.width()) + "\" height=\"" +
                    fixed(frame.page.height()) + "\"/></clipPath>\n";
  svg += "<g class=\"basemap\" clip-path=\"url(#plot-area)\" fill=\"none\">\n";
  if (!basemap.coastlines.empty()) {
    svg += "<path class=\"coastline\" d=\"" + path(basemap.coastlines) +
           "\" stroke=\"#6f6f6f\" stroke-width=\"1\"/>\n";
  }
  if (!basemap.borders.empty()) {
    svg += "<path class=\"border\" d=\"" + path(basemap.borders) +
           "\" stroke=\"#8a6d3b\" stroke-width=\"1\" stroke-dasharray=\"5 3\"/>\n";
  }
  return svg + "</g>\n";
}

// The graticule with its labels, the plot's border and axis names, and a note on an empty map.
std::string graticule(const MapFrame& frame, std::size_t station_count) {
  const Extent& extent = frame.extent;
  const Page& page = frame.page;
  // About six lines a side, fewer where their labels would run into each other (a narrow or a
  // flat map): about 7 px a character of "119.25°E" along x, a line of text along y.
  const auto spaced = [](double span, double px_per_degree, auto room) {
    double step = graticule_step(span / 6.0);
    for (int k = 0; k < 40 && step * px_per_degree < room(step); ++k) {
      step = graticule_step(step * 1.01);
    }
    return step;
  };
  const double lon_step =
      spaced(extent.lon_max - extent.lon_min, page.x(extent.lon_min + 1.0) - page.x(extent.lon_min),
             [](double step) {
               const int decimals = step_decimals(step);
               return 7.0 * (5 + decimals + (decimals > 0 ? 1 : 0)) + 6.0;
             });
  const double lat_step =
      spaced(extent.lat_max - extent.lat_min, page.y(extent.lat_min) - page.y(extent.lat_min + 1.0),
             [](double) { return 18.0; });
  std::string body = "<g class=\"graticule\" stroke=\"#d9d9d9\" stroke-width=\"1\">\n";
  std::string labels;
  for (const double lon : graticule_values(extent.lon_min, extent.lon_max, lon_step)) {
    const double x = page.x(lon);
    body += "<line x1=\"" + fixed(x) + "\" y1=\"" + fixed(kTop) + "\" x2=\"" + fixed(x) +
            "\" y2=\"" + fixed(frame.plot_bottom) + "\"/>\n";
    labels +=
        text_element(x, frame.plot_bottom + 18, degree_label(lon, step_decimals(lon_step), true),
                     "text-anchor=\"middle\"");
  }
  for (const double lat : graticule_values(extent.lat_min, extent.lat_max, lat_step)) {
    const double y = page.y(lat);
    body += "<line x1=\"" + fixed(kLeft) + "\" y1=\"" + fixed(y) + "\" x2=\"" +
            fixed(frame.plot_right) + "\" y2=\"" + fixed(y) + "\"/>\n";
    labels += text_element(kLeft - 6, y + 4, degree_label(lat, step_decimals(lat_step), false),
                           "text-anchor=\"end\"");
  }
  body += "</g>\n";
  body += "<rect x=\"" + fixed(kLeft) + "\" y=\"" + fixed(kTop) + "\" width=\"" +
          fixed(page.width()) + "\" height=\"" + fixed(page.height()) +
          "\" fill=\"none\" stroke=\"#444\" stroke-width=\"1\"/>\n";
  body += "<g class=\"axis-labels\" font-size=\"12\" fill=\"#333\">\n" + labels;
  body += text_element(kLeft + page.width() / 2.0, frame.plot_bottom + 40, "longitude",
                       "text-anchor=\"middle\"");
  body += "<text transform=\"translate(" + fixed(kLeft - 58) + " " +
          fixed(kTop + page.height() / 2.0) +
          ") rotate(-90)\" text-anchor=\"middle\">latitude</text>\n</g>\n";
  if (station_count == 0) {
    body += text_element(kLeft + page.width() / 2.0, kTop + page.height() / 2.0,
                         "no station above the threshold",
                         "text-anchor=\"middle\" font-size=\"16\" fill=\"#666\"");
  }
  return body;
}

std::string station_title(std::string_view side, const Station& s) {
  std::string t = std::string(side) + " station " + shortest_real(s.id) + ": " + fixed(s.lon) +
                  "\xC2\xB0"
                  "E " +
                  fixed(s.lat) +
                  "\xC2\xB0"
                  "N, " +
                  shortest_real(s.value) + ", object " + shortest_real(s.object_no);
  if (s.pair > 0) t += " (pair " + std::to_string(s.pair) + ")";
  return "<title>" + xml_text(t) + "</title>";
}

// A matched station's amount on the scale; grey for a station of an unmatched object.
std::string station_colour(const Station& s) {
  return std::string(s.pair > 0 ? precipitation_colour(s.value) : kUnmatchedColour);
}

// Stations: forecast rings under observed dots, unmatched (grey) first on each side.
std::string station_marks(const MapContent& content, const Page& page) {
  std::string body;
  for (const bool matched : {false, true}) {
    body += matched ? "<g class=\"matched-stations\">\n" : "<g class=\"unmatched-stations\">\n";
    for (const Station& s : content.fcst) {
      if ((s.pair > 0) != matched) continue;
      body += "<circle class=\"fcst-station\" cx=\"" + fixed(page.x(s.lon)) + "\" cy=\"" +
              fixed(page.y(s.lat)) + "\" r=\"5\" fill=\"none\" stroke=\"" + station_colour(s) +
              "\" stroke-width=\"1.5\" stroke-opacity=\"0.85\">" + station_title("forecast", s) +
              "</circle>\n";
    }
    for (const Station& s : content.obs) {
      if ((s.pair > 0) != matched) continue;
      body += "<circle class=\"obs-station\" cx=\"" + fixed(page.x(s.lon)) + "\" cy=\"" +
              fixed(page.y(s.lat)) + "\" r=\"3\" fill=\"" + station_colour(s) +
              "\" stroke=\"#333\" stroke-width=\"0.4\">" + station_title("observed", s) +
              "</circle>\n";
    }
    body += "</g>\n";
  }
  return body;
}

// Principal-axis ellipses: solid observed, dashed forecast. A white halo under each outline
// keeps it visible over the stations of its own colour.
std::string object_outlines(const MapContent& content, const Page& page) {
  std::string body = "<g class=\"objects\" stroke-width=\"2.5\">\n";
  for (const auto& [pair, e] : content.obs_ellipses) {
    const std::string colour = pair_colour(pair), d = ellipse_path(page, e);
    body += "<path d=\"" + d +
            "\" fill=\"none\" stroke=\"white\" stroke-width=\"6\" "
            "stroke-opacity=\"0.85\"/>\n";
    body += "<path class=\"obs-object\" d=\"" + d + "\" fill=\"" + colour +
            "\" fill-opacity=\"0.08\" stroke=\"" + colour + "\"/>\n";
    body += outline_dots(pair, d);
  }
  for (const auto& [pair, e] : content.fcst_ellipses) {
    const std::string d = ellipse_path(page, e);
    body += "<path d=\"" + d +
            "\" fill=\"none\" stroke=\"white\" stroke-width=\"6\" "
            "stroke-opacity=\"0.85\"/>\n";
    body += "<path class=\"fcst-object\" d=\"" + d + "\" fill=\"none\" stroke=\"" +
            pair_colour(pair) + "\" stroke-dasharray=\"9 5\"/>\n";
    body += outline_dots(pair, d);
  }
  return body + "</g>\n";
}

// A label's box on the page, for keeping labels apart.
struct Box {
  double left, top, right, bottom;
  bool overlaps(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

// Where a label goes near its point (x, y): the first of a fixed ring of offsets, tried
// outwards, whose box is clear of the labels already placed; the preferred offset when none is.
// The same tables always give the same page.
Box place_label(double x, double y, double width, double height, bool prefer_below,
                std::vector<Box>& placed) {
  constexpr double kGap = 7.0;
  // Offsets of the box's top-left corner: beside, above and below the point.
  const std::array<std::array<double, 2>, 8> around = {{{kGap, -height - kGap / 2},
                                                        {-width - kGap, -height - kGap / 2},
                                                        {kGap, kGap / 2},
                                                        {-width - kGap, kGap / 2},
                                                        {-width / 2, -height - kGap},
                                                        {-width / 2, kGap},
                                                        {kGap, -height / 2},
                                                        {-width - kGap, -height / 2}}};
  const auto box_at = [&](double dx, double dy, double reach) {
    return Box{x + dx * reach, y + dy * reach, x + dx * reach + width, y + dy * reach + height};
  };
  const std::size_t first = prefer_below ? 2 : 1;
  for (const double reach : {1.0, 1.8, 2.6, 3.4}) {
    for (std::size_t k = 0; k < around.size(); ++k) {
      const auto& [dx, dy] = around[(first + k) % around.size()];
      const Box box = box_at(dx, dy, reach);
      if (std::none_of(placed.begin(), placed.end(),
                       [&box](const Box& other) { return box.overlaps(other); })) {
        placed.push_back(box);
        return box;
      }
    }
  }
  const Box box = box_at(around[first][0], around[first][1], 1.0);
  placed.push_back(box);
  return box;
}

// The centre displacement of each pair as a dark arrow over a white halo, a cross at both
// centres and the pair's number beside each, nudged clear of the other numbers and crosses.
std::string pair_centres(const std::vector<PairRecord>& pairs, const Page& page) {
  constexpr double kFontSize = 15.0, kDigitWidth = 9.5, kCross = 5.0;
  struct Centre {
    int pair;
    double x, y;
    bool forecast;
  };
  std::vector<Centre> centres;
  std::string arrows = "<g class=\"displacements\">\n";
  for (const PairRecord& p : pairs) {
    if (!std::isfinite(p.obs.mean_lon) || !std::isfinite(p.obs.mean_lat) ||
        !std::isfinite(p.fcst.mean_lon) || !std::isfinite(p.fcst.mean_lat)) {
      continue;
    }
    const double x1 = page.x(p.obs.mean_lon), y1 = page.y(p.obs.mean_lat);
    const double x2 = page.x(p.fcst.mean_lon), y2 = page.y(p.fcst.mean_lat);
    centres.push_back({p.pair, x1, y1, false});
    centres.push_back({p.pair, x2, y2, true});
    if (std::hypot(x2 - x1, y2 - y1) > 1.0) {
      const std::string ends = "x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" +
                               fixed(x2) + "\" y2=\"" + fixed(y2) + "\"";
      arrows += "<line " + ends +
                " stroke=\"white\" stroke-width=\"6\" stroke-opacity=\"0.9\" "
                "stroke-linecap=\"round\" marker-end=\"url(#arrow-halo)\"/>\n";
      arrows += "<line class=\"displacement\" " + ends + " stroke=\"" + std::string(kInk) +
                "\" stroke-width=\"2\" marker-end=\"url(#arrow)\"/>\n";
    }
  }
  arrows += "</g>\n";

  // Crosses first, so that no number is put on one.
  std::vector<Box> placed;
  std::string crosses = "<g class=\"centres\">\n";
  for (const Centre& c : centres) {
    placed.push_back({c.x - kCross, c.y - kCross, c.x + kCross, c.y + kCross});
    const std::string d = "M" + fixed(c.x - kCross) + ' ' + fixed(c.y) + " H" +
                          fixed(c.x + kCross) + " M" + fixed(c.x) + ' ' + fixed(c.y - kCross) +
                          " V" + fixed(c.y + kCross);
    crosses += "<path d=\"" + d + "\" stroke=\"white\" stroke-width=\"5\"/>\n";
    crosses += "<path d=\"" + d + "\" stroke=\"" + std::string(kInk) + "\" stroke-width=\"2\"/>\n";
  }
  crosses += "</g>\n";
  std::string labels = "<g class=\"pair-labels\" font-size=\"15\" font-weight=\"bold\" fill=\"" +
                       std::string(kInk) +
                       "\" stroke=\"white\" stroke-width=\"4\" stroke-linejoin=\"round\" "
                       "paint-order=\"stroke\">\n";
  for (const Centre& c : centres) {
    const std::string number = std::to_string(c.pair);
    const double width = kDigitWidth * static_cast<double>(number.size());
    // Observed number above its centre, forecast number below, unless another is there.
    const Box box = place_label(c.x, c.y, width, kFontSize, c.forecast, placed);
    labels += text_element(
        box.left, box.bottom - 2.0, number,
        std::string("class=\"pair-label\" data-side=\"") + (c.forecast ? "fcst" : "obs") + "\"");
  }
  labels += "</g>\n";
  return arrows + crosses + labels;
}

// The arrowheads of the displacements: dark over a larger white one.
std::string arrow_markers() {
  return "<marker id=\"arrow-halo\" viewBox=\"0 0 10 10\" refX=\"7.5\" refY=\"5\" "
         "markerWidth=\"5\" markerHeight=\"5\" markerUnits=\"strokeWidth\" orient=\"auto\">"
         "<path d=\"M0 0 L10 5 L0 10 Z\" fill=\"white\"/></marker>\n"
         "<marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"6\" "
         "markerHeight=\"6\" markerUnits=\"strokeWidth\" orient=\"auto\">"
         "<path d=\"M0 0 L10 5 L0 10 Z\" fill=\"" +
         std::string(kInk) + "\"/></marker>\n";
}

// A scale as a row of boxes under its caption, `labels[k]` under the left edge of box k (one
// more label than boxes closes the last), `unit` after the row.
std::string class_bar(double x, double y, std::string_view caption,
                      const std::vector<std::string_view>& colours,
                      const std::vector<std::string>& labels, std::string_view unit) {
  constexpr double kBoxWidth = 40.0, kBoxHeight = 14.0;
  std::string svg = "<g class=\"colour-bar\">\n";
  svg += text_element(x, y, caption, "font-weight=\"bold\" font-size=\"13\"");
  const double top = y + 8;
  const double width = kBoxWidth * static_cast<double>(colours.size());
  for (std::size_t k = 0; k < colours.size(); ++k) {
    svg += "<rect class=\"scale-class\" x=\"" + fixed(x + kBoxWidth * static_cast<double>(k)) +
           "\" y=\"" + fixed(top) + "\" width=\"" + fixed(kBoxWidth) + "\" height=\"" +
           fixed(kBoxHeight) + "\" fill=\"" + std::string(colours[k]) + "\"/>\n";
  }
  for (std::size_t k = 0; k < labels.size(); ++k) {
    svg += text_element(x + kBoxWidth * static_cast<double>(k), top + kBoxHeight + 13, labels[k],
                        "text-anchor=\"middle\" font-size=\"11\"");
  }
  svg += "<rect x=\"" + fixed(x) + "\" y=\"" + fixed(top) + "\" width=\"" + fixed(width) +
         "\" height=\"" + fixed(kBoxHeight) +
         "\" fill=\"none\" stroke=\"#333\" stroke-width=\"0.8\"/>\n";
  if (!unit.empty()) {
    const double after = labels.size() > colours.size() ? 14.0 : 6.0;
    svg += text_element(x + width + after, top + kBoxHeight - 2, unit, "font-size=\"11\"");
  }
  return svg + "</g>\n";
}

// The precipitation scale, the class limits under the boxes' edges.
std::string colour_bar(double x, double y) {
  std::vector<std::string_view> colours;
  std::vector<std::string> labels;
  for (const PrecipitationClass& c : kPrecipitationScale) {
    colours.push_back(c.colour);
    labels.push_back(shortest_real(c.lower_mm));
  }
  return class_bar(x, y, "Station amount (mm); grey: unmatched object", colours, labels, "mm");
}

// The legend, written downwards from the top of the plot; `bottom` is where it ends.
struct Legend {
  std::string svg;
  double bottom = 0.0;
};

void legend_notes(std::string& legend, double& ly, double legend_x, double mean_lat,
                  const Basemap& basemap, std::string_view extra);

Legend legend(const std::vector<PairRecord>& pairs, double legend_x, double mean_lat,
              const Basemap& basemap) {
  std::string legend = "<g class=\"legend\" font-size=\"12\" fill=\"#222\">\n";
  double ly = kTop + 6;
  const double sx = legend_x + 12, tx = legend_x + 34;
  const auto line = [&legend, &ly, tx](std::string_view text) {
    legend += text_element(tx, ly + 4, text, "");
    ly += 20;
  };
  legend += colour_bar(legend_x, ly + 4);
  ly += 62;
  legend += text_element(legend_x, ly + 4, "Legend", "font-weight=\"bold\" font-size=\"13\"");
  ly += 22;
  const std::string sample_colour(kPrecipitationScale[3].colour);
  legend += "<circle cx=\"" + fixed(sx) + "\" cy=\"" + fixed(ly) + "\" r=\"3.2\" fill=\"" +
            sample_colour + "\" stroke=\"#333\" stroke-width=\"0.4\"/>\n";
  line("observed station (above the threshold)");
  legend += "<circle cx=\"" + fixed(sx) + "\" cy=\"" + fixed(ly) +
            "\" r=\"5.5\" fill=\"none\" stroke=\"" + sample_colour + "\" stroke-width=\"1.5\"/>\n";
  line("forecast station");
  legend += "<circle cx=\"" + fixed(sx) + "\" cy=\"" + fixed(ly) + "\" r=\"3.2\" fill=\"" +
            std::string(kUnmatchedColour) + "\"/><circle cx=\"" + fixed(sx) + "\" cy=\"" +
            fixed(ly) + "\" r=\"5.5\" fill=\"none\" stroke=\"" + std::string(kUnmatchedColour) +
            "\" stroke-width=\"1.5\"/>\n";
  line("station of an unmatched object");
  legend += "<ellipse cx=\"" + fixed(sx) + "\" cy=\"" + fixed(ly) +
            "\" rx=\"11\" ry=\"6\" fill=\"none\" stroke=\"#333\" stroke-width=\"2\"/>\n";
  line("observed object: principal axes (full lengths)");
  legend += "<ellipse cx=\"" + fixed(sx) + "\" cy=\"" + fixed(ly) +
            "\" rx=\"11\" ry=\"6\" fill=\"none\" stroke=\"#333\" stroke-width=\"2\" "
            "stroke-dasharray=\"5 3\"/>\n";
  line("forecast object: principal axes (colour of its pair)");
  legend += "<line x1=\"" + fixed(sx - 11) + "\" y1=\"" + fixed(ly) + "\" x2=\"" + fixed(sx + 9) +
            "\" y2=\"" + fixed(ly) + "\" stroke=\"" + std::string(kInk) +
            "\" stroke-width=\"2\" marker-end=\"url(#arrow)\"/>\n";
  line("shift of pair k: observed to forecast centre");
  legend += "<path d=\"M" + fixed(sx - 5) + ' ' + fixed(ly) + " H" + fixed(sx + 5) + " M" +
            fixed(sx) + ' ' + fixed(ly - 5) + " V" + fixed(ly + 5) + "\" stroke=\"" +
            std::string(kInk) + "\" stroke-width=\"2\"/>\n";
  line("a centre of pair k, the number k beside it");
  ly += 6;
  legend += text_element(legend_x, ly + 4, "Pairs", "font-weight=\"bold\" font-size=\"13\"");
  ly += 22;
  if (pairs.empty()) line("none");
  for (const PairRecord& p : pairs) {
    legend += "<rect x=\"" + fixed(sx - 8) + "\" y=\"" + fixed(ly - 6) +
              "\" width=\"16\" height=\"12\" fill=\"" + pair_colour(p.pair) + "\"/>\n";
    // The pair's dots across its swatch, as many as along its outlines, closer and smaller
    // where more would leave it.
    const int cycle = pair_style(p.pair).cycle;
    const double gap = cycle > 1 ? std::min(5.0, 13.0 / (cycle - 1)) : 0.0;
    const double radius = cycle > 1 ? std::min(1.6, 0.36 * gap) : 1.6;
    for (int k = 0; k < cycle; ++k) {
      legend += "<circle class=\"pair-dot\" cx=\"" + fixed(sx + gap * (k - (cycle - 1) / 2.0)) +
                "\" cy=\"" + fixed(ly) + "\" r=\"" + fixed(radius) + "\" fill=\"" +
                std::string(kInk) + "\"/>\n";
    }
    std::string text = "pair " + std::to_string(p.pair) + ": " + std::to_string(p.obs_stations) +
                       " obs. / " + std::to_string(p.fcst_stations) + " fcst. stations";
    const std::string km = shortest_real(std::round(p.diagnostics.displacement_km));
    if (!km.empty()) text += ", shift " + km + " km";
    line(text);
  }
  if (std::any_of(pairs.begin(), pairs.end(),
                  [](const PairRecord& p) { return pair_style(p.pair).cycle > 0; })) {
    line("after pair " + std::to_string(kPairColours.size()) +
         " the colours repeat: 1, 2, ... dots on the outlines");
  }
  ly += 6;
  legend_notes(legend, ly, legend_x, mean_lat, basemap,
               "Objects of four stations or fewer have no axes.");
  legend += "</g>\n";
  return {legend, ly};
}

// The notes closing a map's legend: how longitude is scaled, `extra`, and the basemap drawn or
// why there is none.
void legend_notes(std::string& legend, double& ly, double legend_x, double mean_lat,
                  const Basemap& basemap, std::string_view extra) {
  legend += text_element(
      legend_x, ly + 4,
      "Longitude scaled by cos(" + fixed(mean_lat, 1) + "\xC2\xB0), the mean latitude of",
      "font-style=\"italic\"");
  ly += 16;
  legend += text_element(legend_x, ly + 4, "the stations, so shapes look as on the ground.",
                         "font-style=\"italic\"");
  ly += 16;
  legend += text_element(legend_x, ly + 4, extra, "font-style=\"italic\"");
  ly += 16;
  if (basemap.present) {
    legend += text_element(legend_x, ly + 4, "Grey: coastlines; dashed brown: national borders;",
                           "font-style=\"italic\"");
    ly += 16;
    legend += text_element(legend_x, ly + 4, "from " + basemap.source + ".",
                           "class=\"basemap-source\" font-style=\"italic\"");
  } else {
    legend += text_element(legend_x, ly + 4, "No basemap: coastlines and borders are not drawn.",
                           "class=\"no-basemap\" font-style=\"italic\"");
    if (!basemap.absence.empty()) {
      for (const std::string& part : wrapped("(" + basemap.absence + ")", 62)) {
        ly += 16;
        legend += text_element(legend_x, ly + 4, xml_text(part),
                               "class=\"basemap-absence\" font-style=\"italic\"");
      }
    }
  }
  ly += 16;
}

// The title lines: inputs, counts and settings; `width` is room enough for the longest.
struct Title {
  std::string svg;
  double width = 0.0;
};

// The last part of a path, so that a title names files, not where they lie.
std::string file_name(const std::string& source) {
  const std::string name = std::filesystem::path(source).filename().string();
  return name.empty() ? source : name;
}

std::string settings_line(const Settings& settings);
Title title_lines(const std::string& heading, const std::string& counts,
                  const std::string& setting_line);

Title title(const CaseResult& result) {
  const std::string heading = "Observed " + file_name(result.observed.source) + " vs forecast " +
                              file_name(result.forecast.source);
  const std::string counts =
      "station list " + file_name(result.station_list) + "  |  " + std::to_string(result.npair) +
      " matched pairs  |  observed " + std::to_string(result.observed.matched.size()) +
      " stations, " + std::to_string(result.observed.objects_matched) + " objects  |  forecast " +
      std::to_string(result.forecast.matched.size()) + " stations, " +
      std::to_string(result.forecast.objects_matched) + " objects";
  return title_lines(heading, counts, settings_line(result.settings));
}

// The settings every map states under its title.
std::string settings_line(const Settings& settings) {
  const std::string missing =
      settings.missing_value ? setting(*settings.missing_value) + " dropped" : "none dropped";
  return "threshold > " + setting(settings.threshold) + " (missing value: " + missing +
         ")  |  merge rate observed " + setting(settings.merge_rate_obs) + ", forecast " +
         setting(settings.merge_rate_fcst) + "  |  min pair rate " + setting(settings.min_rate) +
         "  |  radius " + setting(settings.radius) + "\xC2\xB0  |  forecast grid code " +
         std::to_string(settings.forecast_grid_code);
}

Title title_lines(const std::string& heading, const std::string& counts,
                  const std::string& setting_line) {
  std::string svg = "<g class=\"title\" fill=\"#111\">\n";
  svg += text_element(kLeft, 30, xml_text(heading), "font-size=\"17\" font-weight=\"bold\"");
  svg += text_element(kLeft, 52, xml_text(counts), "font-size=\"13\"");
  svg += text_element(kLeft, 72, xml_text(setting_line), "font-size=\"13\"");
  svg += "</g>\n";
  // A generous average glyph width, so that long file names stay on the page.
  const double width = std::max({glyphs(heading) * 0.68 * 17.0, glyphs(counts) * 0.6 * 13.0,
                                 glyphs(setting_line) * 0.6 * 13.0});
  return {svg, width};
}

// The page around a map: as large as the plot, its legend and its title.
std::string map_document(const MapFrame& frame, const std::string& body, const Legend& key,
                         const Title& heading, const std::string& document_title) {
  const double page_height = std::max(frame.plot_bottom + kBottom, key.bottom + 20);
  const double page_width =
      std::max({kMinPageWidth, frame.legend_x + kLegendWidth, kLeft + 20.0 + heading.width});
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(page_width, 0) +
         "\" height=\"" + fixed(page_height, 0) + "\" viewBox=\"0 0 " + fixed(page_width, 0) + " " +
         fixed(page_height, 0) + "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
  svg += "<title>" + xml_text(document_title) + "</title>\n";
  svg += "<defs>\n" + arrow_markers() + "</defs>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  svg += heading.svg + body + key.svg + "</svg>\n";
  return svg;
}

// Classes of object probability, fifths of 0..1 (the last includes 1): ColorBrewer's
// colour-blind-safe YlOrRd, light to dark, whose hues the amount scale does not use.
constexpr std::array<std::string_view, 5> kProbabilityColours = {"#fed976", "#feb24c", "#fd8d3c",
                                                                 "#f03b20", "#bd0026"};

// Observed stations by the probability of their object, the object's number and probability
// beside the mean position of its stations, nudged clear of one another.
std::string probability_marks(const std::vector<KeptStation>& stations,
                              std::span<const double> probabilities, const Page& page) {
  const int objects = static_cast<int>(probabilities.size());
  const auto object_of = [objects](const KeptStation& s) {
    return s.object_identified >= 1 && s.object_identified <= objects ? s.object_identified : 0;
  };
  std::string body;
  for (const bool in_object : {false, true}) {
    body += in_object ? "<g class=\"object-stations\">\n" : "<g class=\"no-object-stations\">\n";
    for (const KeptStation& s : stations) {
      const int object = object_of(s);
      if ((object > 0) != in_object || !std::isfinite(s.lon) || !std::isfinite(s.lat)) continue;
      const std::string colour(
          object > 0 ? probability_colour(probabilities[static_cast<std::size_t>(object - 1)])
                     : kUnmatchedColour);
      std::string tip =
          "observed station " + shortest_real(s.station_id) + ": " + shortest_real(s.precip);
      if (object > 0) tip += ", object " + std::to_string(object);
      body += "<circle class=\"obs-station\" data-object=\"" + std::to_string(object) + "\" cx=\"" +
              fixed(page.x(s.lon)) + "\" cy=\"" + fixed(page.y(s.lat)) + "\" r=\"3.5\" fill=\"" +
              colour + "\" stroke=\"#333\" stroke-width=\"0.4\"><title>" + xml_text(tip) +
              "</title></circle>\n";
    }
    body += "</g>\n";
  }
  // Labels in object order at the mean position of each object's stations.
  std::vector<double> sum_x(static_cast<std::size_t>(objects)), sum_y(sum_x.size());
  std::vector<int> count(sum_x.size());
  for (const KeptStation& s : stations) {
    const int object = object_of(s);
    if (object == 0 || !std::isfinite(s.lon) || !std::isfinite(s.lat)) continue;
    sum_x[static_cast<std::size_t>(object - 1)] += page.x(s.lon);
    sum_y[static_cast<std::size_t>(object - 1)] += page.y(s.lat);
    ++count[static_cast<std::size_t>(object - 1)];
  }
  constexpr double kFontSize = 14.0, kGlyphWidth = 8.6;
  std::vector<Box> placed;
  std::string labels = "<g class=\"object-labels\" font-size=\"14\" font-weight=\"bold\" fill=\"" +
                       std::string(kInk) +
                       "\" stroke=\"white\" stroke-width=\"4\" stroke-linejoin=\"round\" "
                       "paint-order=\"stroke\">\n";
  for (std::size_t k = 0; k < sum_x.size(); ++k) {
    if (count[k] == 0) continue;
    const std::string text = std::to_string(k + 1) + ": " + fixed(probabilities[k], 2);
    const double x = sum_x[k] / count[k], y = sum_y[k] / count[k];
    const Box box = place_label(x, y, kGlyphWidth * glyphs(text), kFontSize, false, placed);
    labels += text_element(box.left, box.bottom - 2.0, text,
                           "class=\"object-label\" data-object=\"" + std::to_string(k + 1) + "\"");
  }
  return body + labels + "</g>\n";
}

Legend probability_legend(int members, double legend_x, double mean_lat, const Basemap& basemap) {
  std::string legend = "<g class=\"legend\" font-size=\"12\" fill=\"#222\">\n";
  double ly = kTop + 6;
  const std::vector<std::string_view> colours(kProbabilityColours.begin(),
                                              kProbabilityColours.end());
  legend += class_bar(
      legend_x, ly + 4,
      "Object probability: share of " + std::to_string(members) + " members that match it", colours,
      {"0", "0.2", "0.4", "0.6", "0.8", "1"}, "");
  ly += 62;
  legend += text_element(legend_x, ly + 4, "Legend", "font-weight=\"bold\" font-size=\"13\"");
  ly += 22;
  const double sx = legend_x + 12, tx = legend_x + 34;
  legend += "<circle cx=\"" + fixed(sx) + "\" cy=\"" + fixed(ly) + "\" r=\"3.5\" fill=\"" +
            std::string(kProbabilityColours[3]) + "\" stroke=\"#333\" stroke-width=\"0.4\"/>\n";
  legend += text_element(tx, ly + 4, "observed station of an object, by its probability", "");
  ly += 20;
  legend += "<circle cx=\"" + fixed(sx) + "\" cy=\"" + fixed(ly) + "\" r=\"3.5\" fill=\"" +
            std::string(kUnmatchedColour) + "\" stroke=\"#333\" stroke-width=\"0.4\"/>\n";
  legend += text_element(tx, ly + 4, "observed station of no object", "");
  ly += 20;
  legend += text_element(sx, ly + 4, "k: p", "font-weight=\"bold\" text-anchor=\"middle\"");
  legend += text_element(tx, ly + 4, "object k, matched in a share p of the members", "");
  ly += 26;
  legend_notes(legend, ly, legend_x, mean_lat, basemap,
               "Objects as identified in the observation.");
  legend += "</g>\n";
  return {legend, ly};
}

}  // namespace

// The map in the order it is drawn: the frame from what is plotted, then graticule, stations,
// object outlines and pair centres over one another, the legend beside the plot, the title
// above it; the page is as large as all of them.
std::string case_map_svg(const CaseResult& result, const BasemapSource& basemap_source) {
  const MapContent content = map_content(result);
  const MapFrame frame = map_frame(content);
  const Basemap basemap =
      basemap_within(frame.extent.lon_min, frame.extent.lon_max, frame.extent.lat_min,
                     frame.extent.lat_max, basemap_source);
  const std::string body = graticule(frame, content.station_count()) +
                           basemap_lines(frame, basemap) + station_marks(content, frame.page) +
                           object_outlines(content, frame.page) +
                           pair_centres(result.pairs, frame.page);
  return map_document(frame, body, legend(result.pairs, frame.legend_x, frame.mean_lat, basemap),
                      title(result),
                      "rainobj-verify: " + file_name(result.observed.source) + " vs " +
                          file_name(result.forecast.source));
}

std::string object_probability_map_svg(const CaseResult& first_member,
                                       std::span<const double> probabilities, int members,
                                       const BasemapSource& basemap_source) {
  const std::vector<KeptStation> stations = first_member.kept_stations(first_member.observed);
  MapContent content;
  for (const KeptStation& s : stations) {
    if (std::isfinite(s.lon) && std::isfinite(s.lat)) {
      content.obs.push_back({s.station_id, s.lon, s.lat, s.precip, 0.0f, 0});
    }
  }
  const MapFrame frame = map_frame(content);
  const Basemap basemap =
      basemap_within(frame.extent.lon_min, frame.extent.lon_max, frame.extent.lat_min,
                     frame.extent.lat_max, basemap_source);
  const std::string body = graticule(frame, content.station_count()) +
                           basemap_lines(frame, basemap) +
                           probability_marks(stations, probabilities, frame.page);
  const std::string observed = file_name(first_member.observed.source);
  const std::string counts = "station list " + file_name(first_member.station_list) +
                             "  |  observed " + std::to_string(stations.size()) + " stations, " +
                             std::to_string(first_member.observed.objects_identified) +
                             " objects  |  " + std::to_string(members) + " members";
  return map_document(frame, body,
                      probability_legend(members, frame.legend_x, frame.mean_lat, basemap),
                      title_lines("Observed " + observed + ": how many of " +
                                      std::to_string(members) + " members match each object",
                                  counts, settings_line(first_member.settings)),
                      "rainobj-verify: " + observed + ", object probability over " +
                          std::to_string(members) + " members");
}

std::span<const std::string_view> probability_palette() { return kProbabilityColours; }

std::string_view probability_colour(double probability) {
  // Fifths from 0; a share k / M on an edge falls in the class above it, 1 in the last.
  const double fifths = std::clamp(probability, 0.0, 1.0) * 5.0;
  const auto k = static_cast<std::size_t>(std::floor(fifths + 1e-9));
  return kProbabilityColours[std::min<std::size_t>(k, kProbabilityColours.size() - 1)];
}

std::span<const std::string_view> pair_palette() { return kPairColours; }

PairStyle pair_style(int pair) {
  const int n = static_cast<int>(kPairColours.size());
  const int k = std::max(pair, 1) - 1;
  return {kPairColours[static_cast<std::size_t>(k % n)], k / n};
}

std::span<const PrecipitationClass> precipitation_scale() { return kPrecipitationScale; }

std::string_view precipitation_colour(float mm) {
  std::string_view colour = kPrecipitationScale.front().colour;
  for (const PrecipitationClass& c : kPrecipitationScale) {
    if (mm >= c.lower_mm) colour = c.colour;
  }
  return colour;
}

}  // namespace rainobj
