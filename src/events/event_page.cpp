// events.html: one self-contained page (no script, nothing fetched) with the events' tracks
// over the maps' basemap, a time-longitude (Hovmoller) chart of both sides and histograms of
// the pairs' timing errors. The bytes depend only on the result.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "common/counted.h"
#include "events/event_drawing.h"
#include "grids/basemap.h"
#include "outputs/output_files.h"
#include "rainobj/events.h"

namespace rainobj {

namespace {

// Okabe-Ito colours, distinct for colour-blind readers: observed blue, forecast orange.
constexpr const char* kObsColour = "#0072B2";
constexpr const char* kFcstColour = "#D55E00";

// Every chart starts from this canvas in pixels. With the margins of the next line the plot area
// is 720 - 64 - 20 = 636 wide and 480 - 24 - 52 = 404 high.
constexpr double kWidth = 720.0, kHeight = 480.0;
// The left margin holds the right-aligned axis labels, the bottom one the ticks, their labels and
// the legend. The offsets used below the plots, up to 34 px, count on a bottom margin of this
// size.
constexpr double kLeft = 64.0, kRight = 20.0, kTop = 24.0, kBottom = 52.0;
constexpr double kPi = 3.14159265358979323846;

// Fixed decimals keep the coordinates short and the page's bytes repeatable. A NaN or infinity
// would be printed as a word and spoil the SVG, so the drawing code drops non-finite track points
// and errors before they get here.
std::string number(double v, int decimals = 1) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// In degrees. The map, the basemap query and the Hovmoller chart each compute it from the same
// result, so all three cover the same longitudes.
struct Extent {
  double lon_min = 0.0, lon_max = 0.0, lat_min = 0.0, lat_max = 0.0;
};

// The window around every finite track point, at least 4 degrees each way.
Extent track_extent(const EventsResult& result) {
  // The bounds start inside out, so the first finite point sets all four. If there is none,
  // lon_min stays infinite, which the fallback below tests for.
  Extent e{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const std::vector<Event>* events : {&result.obs_events, &result.fcst_events}) {
    for (const Event& ev : *events) {
      for (const EventTrackPoint& p : ev.track) {
        // A point needs both coordinates to count, even though the Hovmoller chart draws points by
        // longitude alone.
        if (!std::isfinite(p.lon) || !std::isfinite(p.lat)) continue;
        e.lon_min = std::min(e.lon_min, static_cast<double>(p.lon));
        e.lon_max = std::max(e.lon_max, static_cast<double>(p.lon));
        e.lat_min = std::min(e.lat_min, static_cast<double>(p.lat));
        e.lat_max = std::max(e.lat_max, static_cast<double>(p.lat));
      }
    }
  }
  // With no finite point the charts still need a window of non-zero size. Widening then turns this
  // one into 99 to 121 by 19 to 41 degrees.
  if (!std::isfinite(e.lon_min)) e = {100.0, 120.0, 20.0, 40.0};
  const auto widen = [](double& lo, double& hi, double least) {
    // At least 1 degree of padding on each side, more if the span is short. A single point gets 2
    // on each side, which makes 4; a span of 1 gets 1.5, also 4; a span of 3 gets 1, which makes
    // 5.
    const double pad = std::max(1.0, (least - (hi - lo)) / 2.0);
    lo -= pad;
    hi += pad;
  };
  widen(e.lon_min, e.lon_max, 4.0);
  widen(e.lat_min, e.lat_max, 4.0);
  // Staying off the poles keeps the cosine of the middle latitude above zero, and map_frame
  // divides by it. Close to a pole this can leave the window less than 4 degrees high.
  e.lat_min = std::max(e.lat_min, -89.0);
  e.lat_max = std::min(e.lat_max, 89.0);
  return e;
}

// Plain degrees to the page, longitude scaled by the cosine of the middle latitude.
struct MapFrame {
  Extent extent;
  // The scale is in pixels per degree of latitude; a degree of longitude takes scale * cos_lat
  // pixels.
  double scale = 1.0, cos_lat = 1.0;
  double x(double lon) const { return kLeft + (lon - extent.lon_min) * scale * cos_lat; }
  // SVG's y grows downwards, so the northern edge lies at kTop.
  double y(double lat) const { return kTop + (extent.lat_max - lat) * scale; }
};

// The smaller of the two scales is taken, so that the whole window fits both ways and its shape is
// kept. For 99 to 121 by 19 to 41 degrees the middle latitude is 30 and the cosine 0.866: the
// width would allow 33.4 px a degree, the height 18.4, so 18.4 is used and the map is about 350 px
// wide instead of 636.
MapFrame map_frame(const Extent& e) {
  MapFrame f;
  f.extent = e;
  f.cos_lat = std::cos((e.lat_min + e.lat_max) / 2.0 * kPi / 180.0);
  f.scale = std::min((kWidth - kLeft - kRight) / ((e.lon_max - e.lon_min) * f.cos_lat),
                     (kHeight - kTop - kBottom) / (e.lat_max - e.lat_min));
  return f;
}

// The label is escaped here, so callers pass plain text. It becomes the image's accessible name.
// The caller has to append the closing svg tag.
std::string svg_open(const std::string& label, double height = kHeight, double width = kWidth) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width, 0) + "\" height=\"" +
         number(height, 0) + "\" viewBox=\"0 0 " + number(width, 0) + ' ' + number(height, 0) +
         "\" role=\"img\" aria-label=\"" + xml_text(label) +
         "\" font-family=\"sans-serif\" font-size=\"12\">\n";
}

// The text is escaped but extra goes into the tag as it is, so it must already be valid
// attributes. y is the baseline of the text, which is why callers add 4 px to centre a label on
// its tick.
std::string text_at(double x, double y, const std::string& text, const std::string& extra = {}) {
  return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\"" +
         (extra.empty() ? "" : " " + extra) + ">" + xml_text(text) + "</text>\n";
}

// The style is written into the tag unescaped, as with the extra attributes of text_at.
std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
         "\" y2=\"" + number(y2) + "\" " + style + "/>\n";
}

// Ticks every `step` units between lo and hi along one axis: at most `most` steps, and at least
// `room(step)` pixels apart at `px_per_unit` (their labels must not run into each other).
template <class Room>
double tick_step(double span, int most, double px_per_unit, Room room) {
  // The steps rise, so the first that passes both tests is the finest. A span of 22 degrees with
  // at most 8 steps gives 44, 22 and 11 steps for 0.5, 1 and 2, all too many, then 4.4 for 5,
  // which is taken if its labels have room.
  for (const double step : {0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 30.0, 60.0, 90.0}) {
    if (span / step <= most && step * px_per_unit >= room(step)) return step;
  }
  // The last resort, returned without either test.
  return 180.0;
}

// For an axis whose labels are known to fit: a room of 0 makes the pixel test pass for each step.
double tick_step(double span, int most) {
  return tick_step(span, most, 1.0, [](double) { return 0.0; });
}

// Pixels a graticule label of `step` needs along x at the page's 12 px font: "119.5°E" or
// "110°E", about 7 px a character, and a little space.
double lon_label_room(double step) { return 7.0 * (step < 1.0 ? 7.0 : 5.0) + 4.0; }

// The sides differ by dashes as well as by colour, so they can be told apart in a print without
// colours. The legend uses the same styles and so follows a change made here.
std::string side_style(EventSide side) {
  return side == EventSide::kObserved
             ? std::string("stroke=\"") + kObsColour + "\" stroke-width=\"2\""
             : std::string("stroke=\"") + kFcstColour +
                   "\" stroke-width=\"2\" stroke-dasharray=\"6 3\"";
}

// Takes the left end of the first sample line. The second entry starts 150 px further on, which
// has to clear the first one's text.
std::string legend(double x, double y) {
  std::string out;
  out += line(x, y, x + 28, y, side_style(EventSide::kObserved));
  out += text_at(x + 34, y + 4, "observed event");
  out += line(x + 150, y, x + 178, y, side_style(EventSide::kForecast));
  out += text_at(x + 184, y + 4, "forecast event");
  return out;
}

// The coastlines and borders of the track map's window.
Basemap track_basemap(const EventsResult& result, const BasemapSource& source) {
  // Has to be the window that track_map computes for itself, or the lines would not fill the map.
  const Extent e = track_extent(result);
  return basemap_within(e.lon_min, e.lon_max, e.lat_min, e.lat_max, source);
}

// SVG paints in document order, so the parts are appended from the back to the front: background,
// basemap, ticks, tracks, then the legend and the basemap's source line.
std::string track_map(const EventsResult& result, const Basemap& basemap) {
  const MapFrame f = map_frame(track_extent(result));
  const Extent& e = f.extent;
  // The real edges of the map. As one scale serves both directions, the map usually fills the plot
  // area one way only, so the frame, clip and ticks go by these and not by the margins.
  const double right = f.x(e.lon_max), bottom = f.y(e.lat_min);
  std::string svg = svg_open("Tracks of the events' centres over coastlines and borders");
  // Both groups below refer to this clip by its id. The SVG is placed inside the HTML page, where
  // ids are shared by the whole document, so no other chart may use the same one.
  svg += "<defs><clipPath id=\"map-area\"><rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) +
         "\" width=\"" + number(right - kLeft) + "\" height=\"" + number(bottom - kTop) +
         "\"/></clipPath></defs>\n";
  svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" +
         number(right - kLeft) + "\" height=\"" + number(bottom - kTop) +
         "\" fill=\"#ffffff\" stroke=\"#444444\"/>\n";
  // Puts all lines into the data of one path. The M at the first point of each line lifts the pen,
  // so separate lines are not joined. Each vertex holds longitude, then latitude.
  const auto paths = [&f](const std::vector<BasemapLine>& lines) {
    std::string d;
    for (const BasemapLine& l : lines) {
      for (std::size_t k = 0; k < l.size(); ++k) {
        d += (k == 0 ? "M" : "L") + number(f.x(l[k][0]), 1) + ',' + number(f.y(l[k][1]), 1);
      }
    }
    return d;
  };
  svg += "<g class=\"basemap\" clip-path=\"url(#map-area)\" fill=\"none\">\n";
  // An empty list writes no path element, since its data would be empty; the group around it
  // stays.
  if (!basemap.coastlines.empty()) {
    svg += "<path class=\"coastline\" d=\"" + paths(basemap.coastlines) +
           "\" stroke=\"#8c8c8c\" stroke-width=\"0.8\"/>\n";
  }
  if (!basemap.borders.empty()) {
    svg += "<path class=\"border\" d=\"" + paths(basemap.borders) +
           "\" stroke=\"#b0b0b0\" stroke-width=\"0.8\" stroke-dasharray=\"3 2\"/>\n";
  }
  svg += "</g>\n";
  // Graticule labels: a narrow or flat map has room for fewer.
  const double lon_step = tick_step(e.lon_max - e.lon_min, 8, f.scale * f.cos_lat, lon_label_room);
  // Starts at the first multiple of the step inside the window, for example ceil(99 / 5) * 5 =
  // 100. The steps are halves or whole numbers, which a double holds exactly, so repeated adding
  // does not drift.
  for (double lon = std::ceil(e.lon_min / lon_step) * lon_step; lon <= e.lon_max; lon += lon_step) {
    svg += line(f.x(lon), bottom, f.x(lon), bottom + 5, "stroke=\"#444444\"");
    svg += text_at(f.x(lon), bottom + 18, number(lon, lon_step < 1.0 ? 1 : 0) + "\u00B0E",
                   "text-anchor=\"middle\"");
  }
  // Labels on this axis are stacked, so what counts is the height of a line of text: 18 px for the
  // 12 px font and some space.
  const double lat_step = tick_step(e.lat_max - e.lat_min, 8, f.scale, [](double) { return 18.0; });
  for (double lat = std::ceil(e.lat_min / lat_step) * lat_step; lat <= e.lat_max; lat += lat_step) {
    svg += line(kLeft - 5, f.y(lat), kLeft, f.y(lat), "stroke=\"#444444\"");
    svg += text_at(kLeft - 8, f.y(lat) + 4, number(lat, lat_step < 1.0 ? 1 : 0) + "\u00B0N",
                   "text-anchor=\"end\"");
  }
  svg += "<g clip-path=\"url(#map-area)\">\n";
  // Observed events go first, so where tracks cross the forecast one lies on top.
  for (const std::vector<Event>* events : {&result.obs_events, &result.fcst_events}) {
    for (const Event& ev : *events) {
      std::string points;
      for (const EventTrackPoint& p : ev.track) {
        // A skipped point leaves no gap: the polyline joins its neighbours directly. If no point
        // is finite the list stays empty and nothing is drawn.
        if (!std::isfinite(p.lon) || !std::isfinite(p.lat)) continue;
        points += (points.empty() ? "" : " ") + number(f.x(p.lon)) + ',' + number(f.y(p.lat));
      }
      const std::string colour = ev.side == EventSide::kObserved ? kObsColour : kFcstColour;
      // Browsers show the title element as a tooltip over the track.
      svg += "<g class=\"" + std::string(ev.side == EventSide::kObserved ? "obs" : "fcst") +
             "-track\"><title>" + (ev.side == EventSide::kObserved ? "observed" : "forecast") +
             " event " + std::to_string(ev.id) + ", " + valid_time_text(ev.start) + " to " +
             valid_time_text(ev.end) + "</title>\n";
      svg += "<polyline points=\"" + points + "\" fill=\"none\" " + side_style(ev.side) + "/>\n";
      // Relies on each event having at least one track point; front() of an empty track is
      // undefined.
      const EventTrackPoint& first = ev.track.front();
      // When the first centre is not finite the event gets neither dot nor number. They are not
      // moved to a later point, since the dot marks the event's start.
      if (std::isfinite(first.lon) && std::isfinite(first.lat)) {
        svg += "<circle cx=\"" + number(f.x(first.lon)) + "\" cy=\"" + number(f.y(first.lat)) +
               "\" r=\"3.5\" fill=\"" + colour + "\"/>\n";
        svg += text_at(f.x(first.lon) + 5, f.y(first.lat) - 5, std::to_string(ev.id),
                       "fill=\"" + colour + "\"");
      }
      svg += "</g>\n";
    }
  }
  svg += "</g>\n";
  // Sits at 456 px, below the lowest possible tick labels: the map ends at 428 at most and its
  // labels have their baseline 18 px lower.
  svg += legend(kLeft, kHeight - 24);
  svg += text_at(kLeft, kHeight - 6,
                 basemap.present ? "Coastlines and borders: " + basemap.source
                                 : "No basemap: coastlines and borders are not drawn.",
                 "font-style=\"italic\" font-size=\"10\"");
  svg += "</svg>\n";
  return svg;
}

// Longitude is stretched over the full plot width with no cosine, and time runs downwards from the
// first valid time, which is taken to be the front of result.times.
std::string hovmoller(const EventsResult& result) {
  const Extent e = track_extent(result);
  const ValidTime first = result.times.empty() ? 0 : result.times.front();
  // The axis spans at least 60 units of ValidTime, because y divides by last - first. A single
  // time would otherwise divide by zero; with this it lies on the top edge.
  const ValidTime last = result.times.empty() ? 60 : std::max(result.times.back(), first + 60);
  const double plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;
  const auto x = [&](double lon) {
    return kLeft + (lon - e.lon_min) / (e.lon_max - e.lon_min) * plot_w;
  };
  const auto y = [&](ValidTime t) {
    return kTop + static_cast<double>(t - first) / static_cast<double>(last - first) * plot_h;
  };
  std::string svg =
      svg_open("Time-longitude (Hovmoller) chart of the observed and forecast events");
  svg += "<rect x=\"" + number(kLeft) + "\" y=\"" + number(kTop) + "\" width=\"" + number(plot_w) +
         "\" height=\"" + number(plot_h) + "\" fill=\"#ffffff\" stroke=\"#444444\"/>\n";
  // No pixel test is needed here: at most 8 steps over 636 px leaves 79.5 px each, more than the
  // 53 of the widest label.
  const double lon_step = tick_step(e.lon_max - e.lon_min, 8);
  for (double lon = std::ceil(e.lon_min / lon_step) * lon_step; lon <= e.lon_max; lon += lon_step) {
    svg += line(x(lon), kTop + plot_h, x(lon), kTop + plot_h + 5, "stroke=\"#444444\"");
    svg += text_at(x(lon), kTop + plot_h + 18, number(lon, lon_step < 1.0 ? 1 : 0) + "\u00B0E",
                   "text-anchor=\"middle\"");
  }
  svg += text_at(kLeft + plot_w / 2, kTop + plot_h + 34, "longitude of the event's centre",
                 "text-anchor=\"middle\"");
  // A label at every time up to 24 of them, else at every n-th.
  const std::size_t every = std::max<std::size_t>(1, (result.times.size() + 23) / 24);
  for (std::size_t k = 0; k < result.times.size(); k += every) {
    const ValidTime t = result.times[k];
    svg += line(kLeft - 5, y(t), kLeft, y(t), "stroke=\"#444444\"");
    // Drops the first 11 characters of the time's text to keep the labels short; the full text of
    // the first time stands above the plot. substr throws if the text is shorter than that.
    svg += text_at(kLeft - 8, y(t) + 4, valid_time_text(t).substr(11), "text-anchor=\"end\"");
  }
  svg += text_at(kLeft, kTop - 8,
                 "valid time (UTC hours), from " +
                     (result.times.empty() ? std::string("-") : valid_time_text(first)) +
                     " downwards");
  for (const std::vector<Event>* events : {&result.obs_events, &result.fcst_events}) {
    for (const Event& ev : *events) {
      std::string points;
      for (const EventTrackPoint& p : ev.track) {
        // Latitude is not drawn here, so a point lacking only its latitude is shown in this chart
        // though the map leaves it out.
        if (!std::isfinite(p.lon)) continue;
        points += (points.empty() ? "" : " ") + number(x(p.lon)) + ',' + number(y(p.time));
      }
      svg += "<polyline points=\"" + points + "\" fill=\"none\" " + side_style(ev.side) + "/>\n";
      const std::string colour = ev.side == EventSide::kObserved ? kObsColour : kFcstColour;
      // The dots mark the single times, and they are all that shows of an event with one point, as
      // a polyline of one point draws nothing.
      for (const EventTrackPoint& p : ev.track) {
        if (!std::isfinite(p.lon)) continue;
        svg += "<circle cx=\"" + number(x(p.lon)) + "\" cy=\"" + number(y(p.time)) +
               "\" r=\"2.5\" fill=\"" + colour + "\"/>\n";
      }
    }
  }
  svg += legend(kLeft, kHeight - 10);
  svg += "</svg>\n";
  return svg;
}

}  // namespace

// Takes the error as a pointer to member, so one function serves each of the pairs' errors. The
// scale sets the bin width, the least range shown and the wording.
std::string error_histogram(const std::vector<EventPair>& pairs, double EventPair::*field,
                            const std::string& title, const ErrorScale& scale, double width) {
  constexpr double kH = 260.0;
  std::vector<long> bins;
  for (const EventPair& p : pairs) {
    // Bins are centred on multiples of the bin width, with halves rounded away from zero. At a
    // width of 1, 1.4 falls in bin 1, 1.5 in bin 2 and -0.5 in bin -1.
    if (std::isfinite(p.*field)) bins.push_back(std::lround(p.*field / scale.bin));
  }
  // Starting from the scale's own range gives charts with few or no pairs a readable axis; the
  // data can only widen it.
  long lo = scale.least_bins[0], hi = scale.least_bins[1];
  for (const long b : bins) {
    lo = std::min(lo, b);
    hi = std::max(hi, b);
  }
  // Caps the chart at 97 bins, so that one extreme error cannot squeeze the bars to nothing.
  // Errors beyond the cap get no bar but still count in the number of pairs in the heading.
  lo = std::max(lo, -48L);
  hi = std::min(hi, 48L);
  std::vector<int> counts(static_cast<std::size_t>(hi - lo + 1));
  for (const long b : bins) {
    if (b >= lo && b <= hi) ++counts[static_cast<std::size_t>(b - lo)];
  }
  const auto label = [&scale](long b) {
    // Bin numbers equal the values when the width is 1; otherwise they are turned back into the
    // unit of the error.
    return scale.bin == 1.0 ? std::to_string(b) : shortest_real(static_cast<double>(b) * scale.bin);
  };
  // At least 1, because bar heights are divided by it and without pairs each count is 0.
  const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
  const double plot_w = width - kLeft - kRight, plot_h = kH - kTop - kBottom;
  const double bar = plot_w / static_cast<double>(counts.size());
  std::string svg = svg_open("Histogram of the " + title, kH, width);
  svg += text_at(kLeft, kTop - 8,
                 title + " (" + scale.about + "), " + counted(bins.size(), "pair", "pairs"));
  svg += line(kLeft, kTop + plot_h, kLeft + plot_w, kTop + plot_h, "stroke=\"#444444\"");
  svg += line(kLeft, kTop, kLeft, kTop + plot_h, "stroke=\"#444444\"");
  for (std::size_t k = 0; k < counts.size(); ++k) {
    // The fullest bin reaches the full 184 px and the others are in proportion: 3 of 6 gives 92.
    // The product is a double before the division, so nothing is truncated.
    const double h = plot_h * counts[k] / most;
    const double x0 = kLeft + bar * static_cast<double>(k);
    if (counts[k] > 0) {
      svg += "<rect x=\"" + number(x0 + 1) + "\" y=\"" + number(kTop + plot_h - h) + "\" width=\"" +
             number(std::max(1.0, bar - 2)) + "\" height=\"" + number(h) +
             "\" fill=\"#56B4E9\" stroke=\"#0072B2\"><title>" + label(lo + static_cast<long>(k)) +
             ' ' + scale.unit + ": " + std::to_string(counts[k]) + "</title></rect>\n";
    }
    // Beyond 25 bins only multiples of 5 are labelled. The remainder of a negative multiple is 0
    // too, so -10 and -5 get theirs.
    if (counts.size() <= 25 || (lo + static_cast<long>(k)) % 5 == 0) {
      svg += text_at(x0 + bar / 2, kTop + plot_h + 16, label(lo + static_cast<long>(k)),
                     "text-anchor=\"middle\"");
    }
  }
  svg += text_at(kLeft - 8, kTop + 4, std::to_string(most), "text-anchor=\"end\"");
  svg += text_at(kLeft - 8, kTop + plot_h + 4, "0", "text-anchor=\"end\"");
  svg += text_at(kLeft + plot_w / 2, kTop + plot_h + 34, scale.axis, "text-anchor=\"middle\"");
  svg += "</svg>\n";
  return svg;
}

namespace {

// A score whose denominator was zero has no value and is shown as a dash, not as 0.
std::string score_text(const std::optional<double>& v) { return v ? number(*v, 3) : "-"; }

}  // namespace

std::string events_html(const EventsResult& result, const BasemapSource& basemap_source) {
  const EventScores& s = result.scores;
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Rain events</title>\n<style>\n"
      "body { font-family: sans-serif; margin: 1.5em; color: #222222; }\n"
      "table { border-collapse: collapse; margin-bottom: 1em; }\n"
      "td, th { border: 1px solid #bbbbbb; padding: 0.2em 0.6em; text-align: right; }\n"
      "th { background: #eeeeee; }\nfigure { margin: 1em 0; }\n"
      "</style>\n</head>\n<body>\n<h1>Rain events</h1>\n";
  out += "<p>" + std::to_string(result.times.size()) + " valid times" +
         (result.times.empty() ? std::string()
                               : ", " + valid_time_text(result.times.front()) + " to " +
                                     valid_time_text(result.times.back())) +
         "; objects of consecutive times linked at a coverage rate of at least " +
         shortest_real(result.settings.link_rate) + ", events paired within " +
         shortest_real(result.settings.time_window_h) + " h.</p>\n";
  out +=
      "<table>\n<tr><th>observed events</th><th>forecast events</th><th>hits</th>"
      "<th>misses</th><th>false alarms</th><th>CSI</th><th>POD</th><th>FAR</th></tr>\n";
  out += "<tr><td>" + std::to_string(result.obs_events.size()) + "</td><td>" +
         std::to_string(result.fcst_events.size()) + "</td><td>" + std::to_string(s.hits) +
         "</td><td>" + std::to_string(s.misses) + "</td><td>" + std::to_string(s.false_alarms) +
         "</td><td>" + score_text(s.csi) + "</td><td>" + score_text(s.pod) + "</td><td>" +
         score_text(s.far) + "</td></tr>\n</table>\n";
  // Fetched once and kept, because both the map and the note below it depend on whether it is
  // present.
  const Basemap basemap = track_basemap(result, basemap_source);
  out +=
      "<figure>\n<figcaption>Tracks: the centre of each event at each time, from its first "
      "(dot, event number) to its last.</figcaption>\n" +
      track_map(result, basemap);
  // Why a source the caller named gives none; the default source's page stays as it was.
  const bool named = !basemap_source.folder.empty() || basemap_source.none;
  // The note appears only if the source gave a reason, which is escaped as it is free text.
  if (named && !basemap.present && !basemap.absence.empty()) {
    out += "<p class=\"basemap-absence\" style=\"margin-top: 0; font-size: 0.75em\"><i>(" +
           xml_text(basemap.absence) + ")</i></p>\n";
  }
  out += "</figure>\n";
  out +=
      "<figure>\n<figcaption>Time-longitude (Hovm\u00F6ller) chart: each event's centre "
      "longitude at each of its times.</figcaption>\n" +
      hovmoller(result) + "</figure>\n";
  out += "<h2>Timing errors of the pairs</h2>\n";
  out += error_histogram(result.pairs, &EventPair::onset_error_h, "onset error");
  out += error_histogram(result.pairs, &EventPair::end_error_h, "end error");
  out += error_histogram(result.pairs, &EventPair::peak_time_error_h, "peak-time error");
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace rainobj
