// report.html: the season on one page that opens offline. Inline SVG only, no script: a
// performance diagram for the station and the object scores, the scores against lead time, the
// displacements, histograms of the area ratio and intensity differences, and the summary table.
// Colours are the Okabe-Ito set, which stays distinct for colour-blind readers; leads also get
// their own marker shape, so nothing depends on colour alone.
#include "season/season_report.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>

#include "common/counted.h"
#include "outputs/output_files.h"
#include "outputs/score_table.h"

namespace rainobj {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kKmPerDegree = 6371.0 * kPi / 180.0;

constexpr std::array<std::string_view, 7> kColours = {"#0072B2", "#E69F00", "#009E73", "#CC79A7",
                                                      "#D55E00", "#56B4E9", "#000000"};

std::string_view colour(std::size_t k) { return kColours[k % kColours.size()]; }

// Fixed decimals, the same text on every platform.
std::string fixed(double v, int decimals = 1) {
  if (!std::isfinite(v)) return "0";
  if (std::fabs(v) < 0.5 * std::pow(10.0, -decimals)) v = 0.0;  // no "-0.0"
  char buffer[64];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  return std::string(buffer, r.ptr);
}

std::string shown(const std::optional<double>& v, int decimals = 2) {
  return v ? fixed(*v, decimals) : "&#8211;";
}

// A marker of shape `k` (circle, square, triangle, diamond, ...) centred at x, y; `stroke`
// replaces the outline's attributes (lighter and translucent in the crowded scatter).
std::string marker(std::size_t k, double x, double y, std::string_view fill, double r = 5.0,
                   std::string_view stroke = "stroke=\"#222\" stroke-width=\"0.8\"") {
  const std::string style = " fill=\"" + std::string(fill) + "\" " + std::string(stroke);
  switch (k % 4) {
    case 0:
      return "<circle cx=\"" + fixed(x) + "\" cy=\"" + fixed(y) + "\" r=\"" + fixed(r) + "\"" +
             style + "/>";
    case 1:
      return "<rect x=\"" + fixed(x - r) + "\" y=\"" + fixed(y - r) + "\" width=\"" + fixed(2 * r) +
             "\" height=\"" + fixed(2 * r) + "\"" + style + "/>";
    case 2:
      return "<polygon points=\"" + fixed(x) + "," + fixed(y - 1.2 * r) + " " + fixed(x + 1.1 * r) +
             "," + fixed(y + 0.8 * r) + " " + fixed(x - 1.1 * r) + "," + fixed(y + 0.8 * r) + "\"" +
             style + "/>";
    default:
      return "<polygon points=\"" + fixed(x) + "," + fixed(y - 1.3 * r) + " " + fixed(x + 1.3 * r) +
             "," + fixed(y) + " " + fixed(x) + "," + fixed(y + 1.3 * r) + " " + fixed(x - 1.3 * r) +
             "," + fixed(y) + "\"" + style + "/>";
  }
}

std::string text(double x, double y, std::string_view content, std::string_view extra = {}) {
  return "<text x=\"" + fixed(x) + "\" y=\"" + fixed(y) + "\"" +
         (extra.empty() ? "" : " " + std::string(extra)) + ">" + xml_text(content) + "</text>";
}

std::string line(double x1, double y1, double x2, double y2, std::string_view style) {
  return "<line x1=\"" + fixed(x1) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x2) + "\" y2=\"" +
         fixed(y2) + "\" " + std::string(style) + "/>";
}

// A plot frame: data ranges mapped onto a rectangle of an SVG of fixed size. `pad_x` and
// `pad_y` keep the data range that many pixels inside the frame, so a marker at a corner such as
// (1, 1), or a histogram's end bar, is whole and clear of the frame and the labels outside.
struct Frame {
  double width = 420, height = 400;
  double left = 60, right = 20, top = 36, bottom = 52;
  double pad_x = 0, pad_y = 0;
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;

  double px(double x) const {
    return left + pad_x + (x - x0) / (x1 - x0) * (width - left - right - 2 * pad_x);
  }
  double py(double y) const {
    return height - bottom - pad_y - (y - y0) / (y1 - y0) * (height - top - bottom - 2 * pad_y);
  }
  double inner_left() const { return left; }
  double inner_right() const { return width - right; }
  double inner_top() const { return top; }
  double inner_bottom() const { return height - bottom; }

  std::string open(std::string_view title, std::string_view label) const {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" role=\"img\" aria-label=\"" +
           xml_text(label) + "\" width=\"" + fixed(width, 0) + "\" height=\"" + fixed(height, 0) +
           "\" viewBox=\"0 0 " + fixed(width, 0) + " " + fixed(height, 0) + "\">" +
           "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>" +
           text(width / 2, 20, title, "text-anchor=\"middle\" class=\"title\"");
  }
  // Axes with ticks every `xstep` (none for 0: the caller labels them) and `ystep`, and their
  // labels with units.
  std::string axes(double xstep, double ystep, std::string_view xlabel, std::string_view ylabel,
                   int xdecimals = 1, int ydecimals = 1) const {
    std::string out = "<rect x=\"" + fixed(left) + "\" y=\"" + fixed(top) + "\" width=\"" +
                      fixed(width - left - right) + "\" height=\"" + fixed(height - top - bottom) +
                      "\" fill=\"none\" stroke=\"#444\"/>";
    for (double x = std::ceil(x0 / xstep - 1e-9) * xstep; xstep > 0 && x <= x1 + 1e-9 * xstep;
         x += xstep) {
      out += line(px(x), inner_bottom(), px(x), inner_bottom() + 4, "stroke=\"#444\"");
      out += text(px(x), inner_bottom() + 16, fixed(x, xdecimals), "text-anchor=\"middle\"");
    }
    for (double y = std::ceil(y0 / ystep - 1e-9) * ystep; y <= y1 + 1e-9 * ystep; y += ystep) {
      out += line(inner_left() - 4, py(y), inner_left(), py(y), "stroke=\"#444\"");
      out += text(inner_left() - 7, py(y) + 4, fixed(y, ydecimals), "text-anchor=\"end\"");
    }
    out += text((inner_left() + inner_right()) / 2, height - 12, xlabel, "text-anchor=\"middle\"");
    out += "<text transform=\"translate(16," + fixed((inner_top() + inner_bottom()) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + xml_text(ylabel) + "</text>";
    return out;
  }
};

// A step between ticks of about span / 6: 1, 2 or 5 times a power of ten.
double nice_step(double span) {
  if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
  const double raw = span / 6.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10.0 * power;
}

int decimals_for(double step) {
  return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

struct Group {
  const GroupSummary* summary;
  std::size_t model_index;
  std::size_t lead_index;
};

std::string legend(const std::vector<std::string>& models, const std::vector<std::string>& leads,
                   double x, double y) {
  std::string out;
  for (std::size_t m = 0; m < models.size(); ++m) {
    out += "<rect x=\"" + fixed(x) + "\" y=\"" + fixed(y + 16 * m - 9) +
           "\" width=\"12\" height=\"12\" fill=\"" + std::string(colour(m)) + "\"/>";
    out += text(x + 18, y + 16 * m + 1, models[m].empty() ? "(no model)" : models[m]);
  }
  const double ly = y + 16 * static_cast<double>(models.size()) + 6;
  for (std::size_t l = 0; l < leads.size(); ++l) {
    out += marker(l, x + 6, ly + 16 * l - 3, "#fff", 4.5);
    out += text(x + 18, ly + 16 * l + 1, "lead " + (leads[l].empty() ? "(none)" : leads[l]));
  }
  return out;
}

struct Point {
  double x = 0, y = 0;  // pixels
};

// Where markers that would cover each other are drawn: pairs closer than `gap` pixels are
// pushed apart along the line joining them (markers at one spot fan out by their index) until
// none is, each kept inside the frame. The same input always gives the same places. Pushing
// apart costs rounds times pairs; past a few hundred markers (a season of one group per case)
// they cannot all stand apart in one panel anyway, so they are drawn at their values.
std::vector<Point> dodged(std::vector<Point> at, double gap, const Frame& f) {
  constexpr std::size_t kMostDodged = 256;
  if (at.size() > kMostDodged) return at;
  const double margin = gap / 2;
  for (int round = 0; round < 200; ++round) {
    bool moved = false;
    for (std::size_t i = 0; i < at.size(); ++i) {
      for (std::size_t j = i + 1; j < at.size(); ++j) {
        double dx = at[j].x - at[i].x, dy = at[j].y - at[i].y;
        const double d = std::hypot(dx, dy);
        if (d >= gap - 1e-9) continue;
        if (d < 1e-6) {
          const double angle = 2.399963 * static_cast<double>(j);  // the golden angle
          dx = std::cos(angle);
          dy = std::sin(angle);
        } else {
          dx /= d;
          dy /= d;
        }
        const double shift = (gap - d) / 2 + 0.05;
        at[i].x -= dx * shift;
        at[i].y -= dy * shift;
        at[j].x += dx * shift;
        at[j].y += dy * shift;
        moved = true;
      }
    }
    for (Point& p : at) {
      p.x = std::clamp(p.x, f.inner_left() + margin, f.inner_right() - margin);
      p.y = std::clamp(p.y, f.inner_top() + margin, f.inner_bottom() - margin);
    }
    if (!moved) break;
  }
  return at;
}

bool any_moved(const std::vector<Point>& values, const std::vector<Point>& drawn) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::hypot(drawn[i].x - values[i].x, drawn[i].y - values[i].y) >= 0.5) return true;
  }
  return false;
}

// The groups' markers where dodged() put them (shape by lead, colour by model); one drawn away
// from its value keeps a thin line to a dot at the value, the dot on top so that no marker
// hides it.
std::string markers_apart(const std::vector<const Group*>& groups, const std::vector<Point>& values,
                          const std::vector<Point>& drawn, double r) {
  std::string lines, marks, dots;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    marks +=
        marker(groups[i]->lead_index, drawn[i].x, drawn[i].y, colour(groups[i]->model_index), r);
    if (std::hypot(drawn[i].x - values[i].x, drawn[i].y - values[i].y) < 0.5) continue;
    lines += line(values[i].x, values[i].y, drawn[i].x, drawn[i].y,
                  "stroke=\"#444\" stroke-width=\"0.7\"");
    dots += "<circle cx=\"" + fixed(values[i].x) + "\" cy=\"" + fixed(values[i].y) +
            "\" r=\"1.8\" fill=\"#222\" stroke=\"#fff\" stroke-width=\"0.6\"/>";
  }
  return lines + marks + dots;
}

// A bar for an interval that has width; one of zero width is the point itself.
std::string interval_bar(double x1, double y1, double x2, double y2, std::string_view style) {
  if (std::hypot(x2 - x1, y2 - y1) < 0.5) return {};
  return line(x1, y1, x2, y2, style);
}

// A rectangle a label must keep off, pixels.
struct Box {
  double x0, y0, x1, y1;
  bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// POD on the CSI curve at success ratio `sr`: 1/CSI = 1/SR + 1/POD - 1.
double csi_curve_pod(double csi, double sr) {
  return std::min(1.0, 1.0 / (1.0 / csi + 1.0 - 1.0 / sr));
}

// Where a CSI curve is labelled: inside the square, first where the curve crosses the line from
// (0.5, 0) to (1, 1), which keeps the labels off the bias labels at the right edge; then along
// the curve until the label covers no marker or bar.
Point csi_label_place(double csi, const Frame& f, const std::vector<Box>& taken) {
  double lo = csi, hi = 1.0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (csi_curve_pod(csi, mid) > 2 * mid - 1 ? lo : hi) = mid;
  }
  const double crossing = (lo + hi) / 2;
  const auto place = [&](double sr) { return Point{f.px(sr), f.py(csi_curve_pod(csi, sr))}; };
  const auto fits = [&](const Point& p) {
    if (p.x < f.inner_left() + 12 || p.x > f.inner_right() - 12) return false;
    if (p.y < f.inner_top() + 10 || p.y > f.inner_bottom() - 6) return false;
    const Box label{p.x - 10, p.y - 6, p.x + 10, p.y + 6};  // "0.8" at 9 px, centred
    return std::none_of(taken.begin(), taken.end(), [&](const Box& b) { return b.meets(label); });
  };
  for (int k = 0; k <= 40; ++k) {
    const double sr = crossing + (k % 2 == 0 ? 1 : -1) * 0.01 * ((k + 1) / 2);
    if (sr <= csi || sr >= 1.0) continue;
    const Point p = place(sr);
    if (fits(p)) return p;
  }
  return place(crossing);
}

// POD against success ratio with CSI curves and bias lines, a point per model and lead with its
// intervals in both directions.
std::string performance_diagram(const std::vector<Group>& groups, bool objects,
                                const std::vector<std::string>& models,
                                const std::vector<std::string>& leads) {
  Frame f;
  f.width = 600;
  f.right = 150;
  f.height = 480;
  f.pad_x = f.pad_y = 8;
  const std::string title =
      objects ? "Objects: performance diagram" : "Stations: performance diagram";
  std::string out = f.open(title, title);

  struct Shown {
    const Group* group;
    double sr, pod;
    Point value;
  };
  std::vector<Shown> shown_groups;
  for (const Group& g : groups) {
    const Scores& s = g.summary->scores;
    const std::optional<double>& pod = objects ? s.object_pod : s.pod;
    const std::optional<double>& far = objects ? s.object_far : s.far;
    if (!pod || !far) continue;
    shown_groups.push_back({&g, 1.0 - *far, *pod, {f.px(1.0 - *far), f.py(*pod)}});
  }
  std::vector<Point> values;
  for (const Shown& s : shown_groups) values.push_back(s.value);
  const std::vector<Point> drawn = dodged(values, 15.0, f);

  // CSI curves, traced over SR from the level to 1.
  for (int k = 1; k <= 9; ++k) {
    const double csi = k / 10.0;
    std::string points;
    for (int i = 0; i <= 60; ++i) {
      const double sr = csi + (1.0 - csi) * i / 60.0;
      points += fixed(f.px(sr)) + "," + fixed(f.py(csi_curve_pod(csi, sr))) + " ";
    }
    out +=
        "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#999\" stroke-width=\"0.8\"/>";
  }
  // Bias lines POD = bias x SR, labelled outside the square where they leave it.
  for (const double bias : {0.3, 0.5, 0.8, 1.0, 1.3, 1.5, 2.0, 3.0, 5.0}) {
    const double sr_end = bias >= 1.0 ? 1.0 / bias : 1.0;
    const double pod_end = bias >= 1.0 ? 1.0 : bias;
    out += line(f.px(0), f.py(0), f.px(sr_end), f.py(pod_end),
                "stroke=\"#777\" stroke-dasharray=\"4 3\" stroke-width=\"0.8\"");
    const std::string label = fixed(bias, bias == std::floor(bias) ? 0 : 1);
    if (bias >= 1.0) {
      out += text(f.px(sr_end), f.inner_top() - 4, label, "text-anchor=\"middle\" class=\"bias\"");
    } else {
      out += text(f.inner_right() + 4, f.py(pod_end) + 4, label, "class=\"bias\"");
    }
  }
  out += f.axes(0.1, 0.1, "Success ratio (1 - FAR)", "Probability of detection (POD)");
  std::string bars;
  std::vector<Box> taken;
  for (const Point& p : drawn) taken.push_back({p.x - 7, p.y - 7, p.x + 7, p.y + 7});
  for (const Shown& s : shown_groups) {
    const std::size_t ipod = objects ? 5 : 2, ifar = objects ? 6 : 3;
    const Interval& ip = s.group->summary->intervals[ipod];
    const Interval& iff = s.group->summary->intervals[ifar];
    const double x = s.value.x, y = s.value.y;
    const std::string style =
        "stroke=\"" + std::string(colour(s.group->model_index)) + "\" stroke-width=\"1.5\"";
    if (ip.lo && ip.hi) {
      bars += interval_bar(x, f.py(*ip.lo), x, f.py(*ip.hi), style);
      taken.push_back({x - 1, f.py(*ip.hi), x + 1, f.py(*ip.lo)});
    }
    if (iff.lo && iff.hi) {
      bars += interval_bar(f.px(1.0 - *iff.hi), y, f.px(1.0 - *iff.lo), y, style);
      taken.push_back({f.px(1.0 - *iff.hi), y - 1, f.px(1.0 - *iff.lo), y + 1});
    }
  }
  // The CSI labels go over the lines (with a halo) and under the markers, off them.
  for (int k = 1; k <= 9; ++k) {
    const Point at = csi_label_place(k / 10.0, f, taken);
    out += text(at.x, at.y + 3, fixed(k / 10.0, 1), "text-anchor=\"middle\" class=\"csi\"");
  }
  out += bars;
  std::vector<const Group*> drawn_groups;
  for (const Shown& s : shown_groups) drawn_groups.push_back(s.group);
  out += markers_apart(drawn_groups, values, drawn, 5.0);
  out += legend(models, leads, f.inner_right() + 26, f.inner_top() + 10);
  out += text(f.inner_right() + 26, f.inner_bottom() - 36, "grey: CSI", "class=\"note\"");
  out += text(f.inner_right() + 26, f.inner_bottom() - 22, "dashed: bias", "class=\"note\"");
  if (any_moved(values, drawn)) {
    out +=
        text(f.inner_right() + 26, f.inner_bottom() - 8, "dot: value, moved off", "class=\"note\"");
  }
  return out + "</svg>";
}

// A score against lead time, a line per model, intervals as bars.
std::string against_lead(const std::vector<Group>& groups, std::size_t score_index,
                         std::string_view title, std::string_view ylabel,
                         const std::vector<std::string>& models,
                         const std::vector<std::string>& leads, bool numeric_leads) {
  Frame f;
  f.width = 600;
  f.height = 360;
  f.right = 150;
  f.pad_x = f.pad_y = 8;
  std::vector<double> xs;
  for (std::size_t l = 0; l < leads.size(); ++l) {
    xs.push_back(numeric_leads ? std::strtod(leads[l].c_str(), nullptr) : static_cast<double>(l));
  }
  const double lo = xs.empty() ? 0 : *std::min_element(xs.begin(), xs.end());
  const double hi = xs.empty() ? 1 : *std::max_element(xs.begin(), xs.end());
  // One lead: a few hours either side, so the ticks fall on whole hours.
  const double pad = hi > lo ? (hi - lo) * 0.1 : (numeric_leads ? 6.0 : 1.0);
  f.x0 = lo - pad;
  f.x1 = hi + pad;
  std::string out = f.open(title, title);
  const double step = numeric_leads ? nice_step(f.x1 - f.x0) : 1.0;
  if (numeric_leads) {
    out += f.axes(step, 0.1, "Lead time (h)", ylabel, decimals_for(step), 1);
  } else {
    out += f.axes(0, 0.1, "Lead", ylabel);
    for (std::size_t l = 0; l < leads.size(); ++l) {
      out += text(f.px(xs[l]), f.inner_bottom() + 16, leads[l], "text-anchor=\"middle\"");
    }
  }
  const std::span<const ScoreColumn> columns = score_only_columns();
  std::vector<const Group*> shown_groups;
  std::vector<Point> values;
  for (const Group& g : groups) {
    const std::optional<double>& v = g.summary->scores.*columns[score_index].score;
    if (!v) continue;
    shown_groups.push_back(&g);
    values.push_back({f.px(xs[g.lead_index]), f.py(*v)});
  }
  const std::vector<Point> drawn = dodged(values, 13.0, f);
  // The groups come by model: each model's line joins its own values.
  for (std::size_t m = 0; m < models.size(); ++m) {
    std::string points;
    for (std::size_t i = 0; i < shown_groups.size(); ++i) {
      if (shown_groups[i]->model_index == m)
        points += fixed(values[i].x) + "," + fixed(values[i].y) + " ";
    }
    out += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + std::string(colour(m)) +
           "\" stroke-width=\"2\"/>";
  }
  for (std::size_t i = 0; i < shown_groups.size(); ++i) {
    const Interval& iv = shown_groups[i]->summary->intervals[score_index];
    if (iv.lo && iv.hi) {
      out += interval_bar(values[i].x, f.py(*iv.lo), values[i].x, f.py(*iv.hi),
                          "stroke=\"" + std::string(colour(shown_groups[i]->model_index)) +
                              "\" stroke-width=\"1.5\"");
    }
  }
  out += markers_apart(shown_groups, values, drawn, 4.5);
  out += legend(models, {}, f.inner_right() + 14, f.inner_top() + 10);
  return out + "</svg>";
}

// A line of a model and lead over the thresholds or the radii: its values with their intervals
// (none where the group has no value there).
struct SeriesPoint {
  double x = 0;  // the threshold's place, or the radius
  std::optional<double> value;
  Interval interval;
};
struct Series {
  std::size_t model_index = 0;
  std::size_t lead_index = 0;
  std::vector<SeriesPoint> points;
};

// Leads told apart by the dashes of their lines as by their markers.
constexpr std::array<std::string_view, 4> kLeadDashes = {"", "6 3", "2 2", "8 3 2 3"};

std::string lead_dash(std::size_t lead) {
  const std::string_view dash = kLeadDashes[lead % kLeadDashes.size()];
  return dash.empty() ? std::string() : " stroke-dasharray=\"" + std::string(dash) + "\"";
}

// The models' colours, then each lead as a piece of its line with its marker; `bottom` is set
// to where it ends.
std::string line_legend(const std::vector<std::string>& models,
                        const std::vector<std::string>& leads, double x, double y, double& bottom) {
  std::string out;
  for (std::size_t m = 0; m < models.size(); ++m) {
    out += "<rect x=\"" + fixed(x) + "\" y=\"" + fixed(y + 16 * m - 9) +
           "\" width=\"12\" height=\"12\" fill=\"" + std::string(colour(m)) + "\"/>";
    out += text(x + 18, y + 16 * m + 1, models[m].empty() ? "(no model)" : models[m]);
  }
  const double ly = y + 16 * static_cast<double>(models.size()) + 6;
  for (std::size_t l = 0; l < leads.size(); ++l) {
    out += line(x - 2, ly + 16 * l - 3, x + 20, ly + 16 * l - 3,
                "stroke=\"#444\" stroke-width=\"1.5\"" + lead_dash(l));
    out += marker(l, x + 9, ly + 16 * l - 3, "#fff", 4.0);
    out += text(x + 26, ly + 16 * l + 1, "lead " + (leads[l].empty() ? "(none)" : leads[l]));
  }
  bottom = ly + 16 * static_cast<double>(leads.size());
  return out;
}

// The axes of a line panel: its x values as labelled places (thresholds) or as a number axis
// (radii), the y range of the values and their intervals.
struct LinePanel {
  std::string title;
  std::string xlabel;
  std::string ylabel;
  std::vector<std::string> places;  // labels of the places 0, 1, ...; empty: x is a number
  double y0 = 0, y1 = 1;            // at least this range
  std::optional<double> level;      // a grey line across (bias 1)
  std::vector<Point> reference;     // a grey dashed line through these values (x, y)
  std::string note;                 // what the grey line is
};

// Lines of the series, a model's colour and a lead's marker and dashes; the series at one x
// stand side by side so that their intervals never cover each other.
std::string lines_panel(const LinePanel& panel, const std::vector<Series>& series,
                        const std::vector<std::string>& models,
                        const std::vector<std::string>& leads) {
  Frame f;
  f.width = 600;
  f.height = 360;
  f.right = 150;
  std::vector<double> xs;
  double lo = panel.y0, hi = panel.y1;
  for (const Series& s : series) {
    for (const SeriesPoint& p : s.points) {
      xs.push_back(p.x);
      for (const std::optional<double>& v : {p.value, p.interval.lo, p.interval.hi}) {
        if (v) {
          lo = std::min(lo, *v);
          hi = std::max(hi, *v);
        }
      }
    }
  }
  for (const Point& r : panel.reference) {
    xs.push_back(r.x);
    hi = std::max(hi, r.y);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  const double ystep = nice_step(hi - lo);
  f.y0 = std::floor(lo / ystep + 1e-9) * ystep;
  f.y1 = std::ceil(hi / ystep - 1e-9) * ystep;
  if (panel.places.empty()) {
    const double top = xs.empty() ? 1.0 : xs.back();
    f.x0 = 0.0;
    f.x1 = top > 0.0 ? top * 1.08 : 1.0;
  } else {
    f.x0 = -0.5;
    f.x1 = static_cast<double>(panel.places.size()) - 0.5;
  }
  // The series side by side: markers apart (9 px for a 4 px radius) when the least gap
  // between two x values leaves room, all of them within 60 % of it.
  double gap = f.width - f.left - f.right;
  for (std::size_t k = 1; k < xs.size(); ++k) {
    gap = std::min(gap, (xs[k] - xs[k - 1]) / (f.x1 - f.x0) * (f.width - f.left - f.right));
  }
  const double count = static_cast<double>(std::max<std::size_t>(series.size(), 1));
  const double apart = std::min(9.0, 0.6 * gap / count);
  f.pad_x = panel.places.empty() ? apart * (count - 1) / 2 + 8 : 0;
  f.pad_y = 8;
  std::string out = f.open(panel.title, panel.title);
  const int ydecimals = decimals_for(ystep);
  if (panel.places.empty()) {
    const double xstep = nice_step(f.x1 - f.x0);
    out += f.axes(xstep, ystep, panel.xlabel, panel.ylabel, decimals_for(xstep), ydecimals);
  } else {
    out += f.axes(0, ystep, panel.xlabel, panel.ylabel, 0, ydecimals);
    for (std::size_t k = 0; k < panel.places.size(); ++k) {
      const double x = f.px(static_cast<double>(k));
      out += line(x, f.inner_bottom(), x, f.inner_bottom() + 4, "stroke=\"#444\"");
      out += text(x, f.inner_bottom() + 16, panel.places[k], "text-anchor=\"middle\"");
    }
  }
  const std::string grey = "stroke=\"#999\" stroke-width=\"1\"";
  if (panel.level && *panel.level > f.y0 && *panel.level < f.y1) {
    out += line(f.inner_left(), f.py(*panel.level), f.inner_right(), f.py(*panel.level), grey);
  }
  if (!panel.reference.empty()) {
    std::string points;
    for (const Point& r : panel.reference)
      points += fixed(f.px(r.x)) + "," + fixed(f.py(r.y)) + " ";
    out +=
        "<polyline points=\"" + points + "\" fill=\"none\" " + grey + " stroke-dasharray=\"5 3\"/>";
  }
  std::string lines, bars, marks;
  for (std::size_t i = 0; i < series.size(); ++i) {
    const Series& s = series[i];
    const double shift = (static_cast<double>(i) - (count - 1) / 2) * apart;
    const std::string stroke = "stroke=\"" + std::string(colour(s.model_index)) + "\"";
    std::string points;
    for (const SeriesPoint& p : s.points) {
      if (!p.value) continue;
      const double x = f.px(p.x) + shift, y = f.py(*p.value);
      points += fixed(x) + "," + fixed(y) + " ";
      if (p.interval.lo && p.interval.hi) {
        bars += interval_bar(x, f.py(*p.interval.lo), x, f.py(*p.interval.hi),
                             stroke + " stroke-width=\"1.5\"");
      }
      marks += marker(s.lead_index, x, y, colour(s.model_index), 4.0);
    }
    lines += "<polyline points=\"" + points + "\" fill=\"none\" " + stroke +
             " stroke-width=\"1.8\"" + lead_dash(s.lead_index) + "/>";
  }
  out += lines + bars + marks;
  double legend_bottom = 0;
  out += line_legend(models, leads, f.inner_right() + 16, f.inner_top() + 10, legend_bottom);
  if (!panel.note.empty()) {
    out += text(f.inner_right() + 16, std::max(legend_bottom + 8, f.inner_bottom() - 8), panel.note,
                "class=\"note\"");
  }
  return out + "</svg>";
}

struct Displacement {
  double east = 0, north = 0;
  std::size_t model = 0, lead = 0;
};

// East and north shift of the forecast centre, km: a degree of longitude is kKmPerDegree x
// cos(mean latitude).
std::vector<Displacement> displacements(const SeasonPart& season,
                                        const std::optional<ThresholdSpec>& threshold,
                                        const std::map<std::string, std::size_t>& model_index,
                                        const std::map<std::string, std::size_t>& lead_index) {
  std::vector<Displacement> out;
  for (const CaseOutcome& c : season.outcomes) {
    if (!c.ok || c.threshold != threshold) continue;
    for (const PairRecord& p : c.pairs) {
      const double lat = (static_cast<double>(p.obs.mean_lat) + p.fcst.mean_lat) / 2.0;
      const double east = (static_cast<double>(p.fcst.mean_lon) - p.obs.mean_lon) * kKmPerDegree *
                          std::cos(lat * kPi / 180.0);
      const double north = (static_cast<double>(p.fcst.mean_lat) - p.obs.mean_lat) * kKmPerDegree;
      if (!std::isfinite(east) || !std::isfinite(north)) continue;
      out.push_back({east, north, model_index.at(c.model), lead_index.at(c.lead)});
    }
  }
  return out;
}

std::string displacement_scatter(const std::vector<Displacement>& points,
                                 const std::vector<std::string>& models,
                                 const std::vector<std::string>& leads) {
  Frame f;
  f.width = 600;
  f.height = 440;
  f.right = f.width - f.left - (f.height - f.top - f.bottom);  // a square: a km is a km both ways
  f.pad_x = f.pad_y = 6;
  double reach = 100.0;
  for (const Displacement& d : points)
    reach = std::max({reach, std::fabs(d.east), std::fabs(d.north)});
  const double step = nice_step(2.0 * reach);
  reach = std::ceil(reach / step) * step;
  f.x0 = f.y0 = -reach;
  f.x1 = f.y1 = reach;
  std::string out = f.open("Displacement of the forecast objects", "displacement scatter");
  out += line(f.px(0), f.inner_top(), f.px(0), f.inner_bottom(), "stroke=\"#bbb\"");
  out += line(f.inner_left(), f.py(0), f.inner_right(), f.py(0), "stroke=\"#bbb\"");
  out += f.axes(step, step, "East shift (km)", "North shift (km)", 0, 0);
  for (const Displacement& d : points) {
    out +=
        marker(d.lead, f.px(d.east), f.py(d.north), colour(d.model), 3.0,
               "fill-opacity=\"0.6\" stroke=\"#222\" stroke-opacity=\"0.5\" stroke-width=\"0.5\"");
  }
  out += legend(models, leads, f.inner_right() + 14, f.inner_top() + 10);
  out += text(f.inner_right() + 14,
              f.inner_top() + 30 + 16 * static_cast<double>(models.size() + leads.size()),
              counted(points.size(), "pair", "pairs"), "class=\"note\"");
  return out + "</svg>";
}

// A histogram per model as step lines over shared bins; values beyond the ends count in the end
// bins. `log2` bins the base-2 logarithm (ratios).
std::string histogram(const SeasonPart& season, const std::optional<ThresholdSpec>& threshold,
                      const std::map<std::string, std::size_t>& model_index,
                      const std::vector<std::string>& models, std::size_t value_index,
                      std::string_view title, std::string_view xlabel, bool log2) {
  std::vector<std::vector<double>> values(models.size());
  std::vector<double> all;
  for (const CaseOutcome& c : season.outcomes) {
    if (!c.ok || c.threshold != threshold) continue;
    for (const PairRecord& p : c.pairs) {
      double v = distribution_values(p.diagnostics)[value_index];
      if (log2) v = v > 0.0 ? std::log2(v) : NAN;
      if (!std::isfinite(v)) continue;
      values[model_index.at(c.model)].push_back(v);
      all.push_back(v);
    }
  }
  std::sort(all.begin(), all.end());
  double lo = log2 ? -3.0 : quantile(all, 0.01).value_or(-10.0);
  double hi = log2 ? 3.0 : quantile(all, 0.99).value_or(10.0);
  double width = 1.0;
  if (log2) {
    width = 0.5;
  } else if (hi > lo) {
    width = nice_step((hi - lo) * 6.0 / 20.0);
    lo = std::floor(lo / width) * width;
    hi = std::ceil(hi / width) * width;
  } else {
    // One value (or none): its bar in the middle of five, not at the edge of a bin.
    lo -= 2.5 * width;
    hi += 2.5 * width;
  }
  const std::size_t bins =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::llround((hi - lo) / width)));
  std::vector<std::vector<double>> share(models.size(), std::vector<double>(bins, 0.0));
  double top = 0.05;
  for (std::size_t m = 0; m < models.size(); ++m) {
    for (const double v : values[m]) {
      const double at = std::floor((v - lo) / width);
      const std::size_t b = at < 0 ? 0 : std::min(bins - 1, static_cast<std::size_t>(at));
      share[m][b] += 1.0;
    }
    for (double& s : share[m]) {
      if (!values[m].empty()) s /= static_cast<double>(values[m].size());
      top = std::max(top, s);
    }
  }
  Frame f;
  f.width = 600;
  f.height = 440;
  f.right = 150;
  f.pad_x = 8;  // the end bars off the frame's sides; the bars stand on its bottom
  f.x0 = lo;
  f.x1 = hi;
  // A share is at most 1; a bar of 1 keeps a little room under the frame.
  f.y1 = std::min(1.05, std::ceil(top * 10.0 + 0.5) / 10.0);
  std::string out = f.open(title, title);
  const double xstep = log2 ? 1.0 : nice_step(hi - lo);
  if (log2) {
    out += f.axes(0, 0.1, xlabel, "Share of pairs", 0, 1);
    for (int k = -3; k <= 3; ++k) {
      const std::string label = k >= 0 ? std::to_string(1 << k) : "1/" + std::to_string(1 << -k);
      out += line(f.px(k), f.inner_bottom(), f.px(k), f.inner_bottom() + 4, "stroke=\"#444\"");
      out += text(f.px(k), f.inner_bottom() + 16, label, "text-anchor=\"middle\"");
    }
  } else {
    out += f.axes(xstep, 0.1, xlabel, "Share of pairs", decimals_for(xstep), 1);
  }
  if (lo < 0.0 && hi > 0.0) {  // no difference, or a ratio of 1, where it is on the axis
    out += line(f.px(0.0), f.inner_top(), f.px(0.0), f.inner_bottom(),
                "stroke=\"#bbb\" stroke-dasharray=\"2 2\"");
  }
  for (std::size_t m = 0; m < models.size(); ++m) {
    std::string points = fixed(f.px(lo)) + "," + fixed(f.py(0)) + " ";
    for (std::size_t b = 0; b < bins; ++b) {
      const double x0 = lo + width * static_cast<double>(b);
      points += fixed(f.px(x0)) + "," + fixed(f.py(share[m][b])) + " " + fixed(f.px(x0 + width)) +
                "," + fixed(f.py(share[m][b])) + " ";
    }
    points += fixed(f.px(hi)) + "," + fixed(f.py(0));
    out += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + std::string(colour(m)) +
           "\" stroke-width=\"2\"/>";
  }
  out += legend(models, {}, f.inner_right() + 14, f.inner_top() + 10);
  return out + "</svg>";
}

// "0.21&#8211;0.27"; a range of no width at these decimals is its one value.
std::string range_text(double lo, double hi, int decimals) {
  const std::string from = fixed(lo, decimals), to = fixed(hi, decimals);
  return from == to ? from : from + "&#8211;" + to;
}

std::string with_interval(const GroupSummary& g, std::size_t k, int decimals = 2) {
  const std::span<const ScoreColumn> columns = score_only_columns();
  const std::optional<double>& v = g.scores.*columns[k].score;
  std::string out = shown(v, decimals);
  if (v && g.intervals[k].lo && g.intervals[k].hi) {
    out += "<br><span class=\"ci\">" +
           range_text(*g.intervals[k].lo, *g.intervals[k].hi, decimals) + "</span>";
  }
  return out;
}

std::string summary_table(const SeasonSummary& summary, bool by_threshold) {
  std::string out =
      std::string("<table><thead><tr><th>Model</th><th>Lead</th>") +
      (by_threshold ? "<th>Threshold</th>" : "") +
      "<th>Cases</th><th>Failed</th>"
      "<th>a / b<br>c / d</th><th>TS</th><th>ETS</th><th>POD</th><th>FAR</th><th>Bias</th>"
      "<th>H / M / F</th><th>Object POD</th><th>Object FAR</th><th>Object CSI</th>"
      "<th>Object bias</th><th>Displacement<br>km</th>"
      "<th>Area<br>ratio</th></tr></thead><tbody>";
  for (const GroupSummary& g : summary.groups) {
    const ScoreCounts& n = g.sums;
    out += g.all ? "<tr class=\"all\"><td colspan=\"2\">All cases</td>"
                 : "<tr><td>" + xml_text(g.model) + "</td><td>" + xml_text(g.lead) + "</td>";
    if (by_threshold) {
      // Right as in the groups' rows, where it is not the second cell.
      out += std::string(g.all ? "<td style=\"text-align:right\">" : "<td>") +
             (g.threshold ? xml_text(threshold_label(*g.threshold)) : "") + "</td>";
    }
    out += "<td>" + std::to_string(g.cases) + "</td><td>" + std::to_string(g.failed) + "</td>";
    out += "<td>" + std::to_string(n.a) + " / " + std::to_string(n.b) + "<br>" +
           std::to_string(n.c) + " / " + std::to_string(n.d) + "</td>";
    for (std::size_t k = 0; k < 5; ++k) out += "<td>" + with_interval(g, k) + "</td>";
    out += "<td>" + std::to_string(n.hits) + " / " + std::to_string(n.misses) + " / " +
           std::to_string(n.false_alarms) + "</td>";
    for (std::size_t k = 5; k < 9; ++k) out += "<td>" + with_interval(g, k) + "</td>";
    for (std::size_t k = 0; k < 2; ++k) {
      const Quartiles& q = g.distributions[k];
      const int decimals = k == 0 ? 0 : 2;
      out += "<td>" + shown(q.median, decimals);
      if (q.q1 && q.q3)
        out += "<br><span class=\"ci\">" + range_text(*q.q1, *q.q3, decimals) + "</span>";
      out += "</td>";
    }
    out += "</tr>";
  }
  return out + "</tbody></table>";
}

// The ensemble's scores of each group that has ensemble cases, with their intervals.
std::string ensemble_table(const SeasonSummary& summary, bool by_threshold) {
  std::string rows;
  const auto value = [](const std::optional<double>& v, const EnsembleInterval* i) {
    std::string out = "<td>" + shown(v, 3);
    if (v && i != nullptr && i->lo && i->hi) {
      out += "<br><span class=\"ci\">" + range_text(*i->lo, *i->hi, 3) + "</span>";
    }
    return out + "</td>";
  };
  for (const GroupSummary& g : summary.groups) {
    if (!g.ensemble) continue;
    const EnsembleGroup& e = *g.ensemble;
    rows += g.all ? "<tr class=\"all\"><td colspan=\"2\">All cases</td>"
                  : "<tr><td>" + xml_text(g.model) + "</td><td>" + xml_text(g.lead) + "</td>";
    if (by_threshold) {
      rows += std::string(g.all ? "<td style=\"text-align:right\">" : "<td>") +
              (g.threshold ? xml_text(threshold_label(*g.threshold)) : "") + "</td>";
    }
    rows += "<td>" + std::to_string(e.cases) + "</td><td>" +
            (e.members > 0 ? std::to_string(e.members) : std::string("&#8211;")) + "</td><td>" +
            std::to_string(e.stations) + "</td>" + value(e.brier, &e.brier_interval) +
            value(e.brier_reliability, nullptr) + value(e.brier_resolution, nullptr) +
            value(e.brier_uncertainty, nullptr) + value(e.bss, &e.bss_interval) +
            value(e.roc_area, &e.roc_area_interval) + "<td>" + std::to_string(e.objects) + "</td>" +
            value(e.object_probability, &e.object_probability_interval) + "</tr>";
  }
  if (rows.empty()) return {};
  return "<h2>Ensemble scores</h2>\n<p class=\"note\">From the ensemble cases' counts summed: "
         "the members' probability at the stations (Brier score, its reliability, resolution and "
         "uncertainty, skill score and ROC area) and the mean share of members matching each "
         "observed object; 95 % intervals below. ensemble.csv holds the tables.</p>\n"
         "<table><thead><tr><th>Model</th><th>Lead</th>" +
         std::string(by_threshold ? "<th>Threshold</th>" : "") +
         "<th>Cases</th><th>Members</th><th>Stations</th><th>Brier</th><th>Reliability</th>"
         "<th>Resolution</th><th>Uncertainty</th><th>BSS</th><th>ROC area</th>"
         "<th>Observed<br>objects</th><th>Object<br>probability</th></tr></thead><tbody>" +
         rows + "</tbody></table>\n";
}

// A line for each model and lead with a completed case, by model, then lead; no points yet.
std::vector<Series> series_of(const SeasonSummary& summary, const std::vector<std::string>& models,
                              const std::vector<std::string>& leads) {
  std::vector<Series> out;
  for (std::size_t m = 0; m < models.size(); ++m) {
    for (std::size_t l = 0; l < leads.size(); ++l) {
      const bool has =
          std::any_of(summary.groups.begin(), summary.groups.end(), [&](const GroupSummary& g) {
            return !g.all && g.cases > 0 && g.model == models[m] && g.lead == leads[l];
          });
      if (has) out.push_back({m, l, {}});
    }
  }
  return out;
}

// Station TS, ETS and bias and object CSI at each threshold, a line per model and lead.
std::string against_threshold(const SeasonSummary& summary,
                              const std::vector<ThresholdSpec>& thresholds,
                              const std::vector<std::string>& models,
                              const std::vector<std::string>& leads) {
  LinePanel panel;
  bool percentiles = false;
  for (const ThresholdSpec& t : thresholds) {
    panel.places.push_back(threshold_label(t));
    percentiles = percentiles || t.kind != ThresholdSpec::Kind::kAmount;
  }
  panel.xlabel = percentiles ? "Threshold (mm; pNN: percentile)" : "Threshold (mm)";
  const auto drawn = [&](std::size_t score_index) {
    std::vector<Series> series = series_of(summary, models, leads);
    const std::span<const ScoreColumn> columns = score_only_columns();
    for (Series& s : series) {
      for (const GroupSummary& g : summary.groups) {
        if (g.all || g.cases == 0 || !g.threshold || g.model != models[s.model_index] ||
            g.lead != leads[s.lead_index]) {
          continue;
        }
        const auto at = std::find(thresholds.begin(), thresholds.end(), *g.threshold);
        s.points.push_back({static_cast<double>(at - thresholds.begin()),
                            g.scores.*columns[score_index].score, g.intervals[score_index]});
      }
      std::sort(s.points.begin(), s.points.end(),
                [](const SeriesPoint& x, const SeriesPoint& y) { return x.x < y.x; });
    }
    return lines_panel(panel, series, models, leads);
  };
  std::string out = "<h2>Scores against threshold</h2>\n<div class=\"row\">";
  panel.title = "Stations: threat score";
  panel.ylabel = "TS";
  out += drawn(0);
  panel.title = "Stations: equitable threat score";
  panel.ylabel = "ETS";
  out += drawn(1);
  panel.title = "Stations: frequency bias";
  panel.ylabel = "Bias";
  panel.y1 = 2.0;
  panel.level = 1.0;
  panel.note = "grey: no bias";
  out += drawn(4);
  panel.title = "Objects: critical success index";
  panel.ylabel = "Object CSI";
  panel.y1 = 1.0;
  panel.level.reset();
  panel.note.clear();
  out += drawn(7);
  return out + "</div>\n";
}

// The fractions skill score at each radius, a line per model and lead, with the uniform skill
// of all cases; only when the cases have several radii.
std::string fss_against_radius(const SeasonSummary& summary,
                               const std::optional<ThresholdSpec>& threshold,
                               const std::vector<std::string>& models,
                               const std::vector<std::string>& leads) {
  const auto all =
      std::find_if(summary.groups.begin(), summary.groups.end(),
                   [&](const GroupSummary& g) { return g.all && g.threshold == threshold; });
  if (all == summary.groups.end() || all->fss.size() < 2) return {};
  LinePanel panel;
  panel.title = "Fractions skill score";
  if (threshold) panel.title += " at threshold " + threshold_label(*threshold);
  panel.xlabel = "Radius (degrees)";
  panel.ylabel = "FSS";
  panel.note = "dashed: uniform skill";
  for (const FssGroup& f : all->fss) {
    if (f.scores.uniform) panel.reference.push_back({f.radius, *f.scores.uniform});
  }
  std::sort(panel.reference.begin(), panel.reference.end(),
            [](const Point& x, const Point& y) { return x.x < y.x; });
  std::vector<Series> series = series_of(summary, models, leads);
  for (Series& s : series) {
    for (const GroupSummary& g : summary.groups) {
      if (g.all || g.cases == 0 || g.threshold != threshold || g.model != models[s.model_index] ||
          g.lead != leads[s.lead_index]) {
        continue;
      }
      for (const FssGroup& f : g.fss) s.points.push_back({f.radius, f.scores.fss, f.interval});
    }
    std::sort(s.points.begin(), s.points.end(),
              [](const SeriesPoint& x, const SeriesPoint& y) { return x.x < y.x; });
  }
  return "<h2>Fractions skill score against radius</h2>\n<div class=\"row\">" +
         lines_panel(panel, series, models, leads) + "</div>\n";
}

// The ensemble's panels, a line per model and lead: reliability with the sharpness beside it,
// ROC, rank histogram and the forecast objects' reliability; only in a season of ensembles.
std::string ensemble_panels(const SeasonSummary& summary,
                            const std::optional<ThresholdSpec>& threshold,
                            const std::vector<std::string>& models,
                            const std::vector<std::string>& leads) {
  const auto ensemble_of = [&](const Series& s) -> const EnsembleGroup* {
    for (const GroupSummary& g : summary.groups) {
      if (!g.all && g.ensemble && g.threshold == threshold && g.model == models[s.model_index] &&
          g.lead == leads[s.lead_index]) {
        return &*g.ensemble;
      }
    }
    return nullptr;
  };
  std::vector<Series> all = series_of(summary, models, leads);
  std::vector<Series> series;
  for (const Series& s : all) {
    if (ensemble_of(s) != nullptr) series.push_back(s);
  }
  if (series.empty()) return {};
  // Each panel fills the points of every series from its group.
  const auto drawn = [&](const LinePanel& panel, const auto& points_of) {
    std::vector<Series> filled = series;
    for (Series& s : filled) s.points = points_of(*ensemble_of(s));
    return lines_panel(panel, filled, models, leads);
  };
  const auto share = [](std::int64_t part, std::int64_t whole) -> std::optional<double> {
    if (whole <= 0) return std::nullopt;
    return static_cast<double>(part) / static_cast<double>(whole);
  };
  std::string out = "<h2>Ensemble</h2>\n<div class=\"row\">";
  LinePanel panel;
  panel.title = "Stations: reliability diagram";
  panel.xlabel = "Forecast probability (share of members above)";
  panel.ylabel = "Observed frequency";
  panel.reference = {{0.0, 0.0}, {1.0, 1.0}};
  panel.note = "dashed: perfect";
  out += drawn(panel, [](const EnsembleGroup& g) {
    std::vector<SeriesPoint> points;
    for (const ReliabilityBin& bin : g.reliability) {
      if (bin.forecasts == 0) continue;
      points.push_back({bin.mean_probability,
                        static_cast<double>(bin.observed) / static_cast<double>(bin.forecasts),
                        {}});
    }
    return points;
  });
  panel.title = "Stations: sharpness";
  panel.ylabel = "Share of stations";
  panel.reference.clear();
  panel.note.clear();
  out += drawn(panel, [&share](const EnsembleGroup& g) {
    std::vector<SeriesPoint> points;
    for (const ReliabilityBin& bin : g.reliability) {
      points.push_back(
          {(bin.lower + std::min(bin.upper, 1.0)) / 2, share(bin.forecasts, g.stations), {}});
    }
    return points;
  });
  panel.title = "Stations: ROC curve";
  panel.xlabel = "False alarm rate (POFD)";
  panel.ylabel = "Hit rate (POD)";
  panel.reference = {{0.0, 0.0}, {1.0, 1.0}};
  panel.note = "dashed: no skill";
  out += drawn(panel, [&share](const EnsembleGroup& g) {
    std::vector<SeriesPoint> points;
    const std::int64_t events = g.obs_above, non_events = g.stations - g.obs_above;
    if (events <= 0 || non_events <= 0) return points;
    points.push_back({0.0, 0.0, {}});
    for (auto at = g.roc.rbegin(); at != g.roc.rend(); ++at) {
      points.push_back({*share(at->false_alarms, non_events), share(at->hits, events), {}});
    }
    points.push_back({1.0, 1.0, {}});
    return points;
  });
  panel.title = "Stations: rank histogram";
  panel.xlabel = "Members below the observation";
  panel.ylabel = "Share of stations";
  panel.reference.clear();
  panel.note.clear();
  out += drawn(panel, [&share](const EnsembleGroup& g) {
    std::vector<SeriesPoint> points;
    for (std::size_t r = 0; r < g.rank_histogram.size(); ++r) {
      points.push_back({static_cast<double>(r), share(g.rank_histogram[r], g.stations), {}});
    }
    return points;
  });
  panel.title = "Objects: reliability diagram of the forecast objects";
  panel.xlabel = "Forecast object probability (share of members agreeing)";
  panel.ylabel = "Observed frequency (share matched)";
  panel.reference = {{0.0, 0.0}, {1.0, 1.0}};
  panel.note = "dashed: perfect";
  out += drawn(panel, [](const EnsembleGroup& g) {
    std::vector<SeriesPoint> points;
    for (std::size_t b = 0; b < g.object_reliability.size(); ++b) {
      const ReliabilityBin& bin = g.object_reliability[b];
      if (bin.forecasts == 0) continue;
      const EnsembleInterval i = b < g.object_reliability_intervals.size()
                                     ? g.object_reliability_intervals[b]
                                     : EnsembleInterval{};
      points.push_back({bin.mean_probability,
                        static_cast<double>(bin.observed) / static_cast<double>(bin.forecasts),
                        {i.lo, i.hi}});
    }
    return points;
  });
  return out + "</div>\n";
}

constexpr std::string_view kStyle =
    "body{font-family:'DejaVu Sans',Arial,sans-serif;margin:24px;color:#222;max-width:1250px}"
    "h1{font-size:22px}h2{font-size:17px;margin-top:28px}"
    // Every panel is 600 wide: two to a row, or one in a narrow window, never a ragged row.
    ".row{display:grid;grid-template-columns:repeat(auto-fill,602px);gap:16px}"
    "svg{display:block;font-size:11px;font-family:'DejaVu Sans',Arial,sans-serif;border:1px solid #ddd}"
    "svg .title{font-size:13px;font-weight:bold}"
    "svg .csi{fill:#666;font-size:9px;paint-order:stroke;stroke:#fff;stroke-width:3px;stroke-linejoin:round}"
    "svg .bias{fill:#555;font-size:9px}svg .note{fill:#555;font-size:10px}"
    "table{border-collapse:collapse;font-size:12px}"
    "th,td{border:1px solid #ccc;padding:3px 6px;text-align:right}th{background:#f2f2f2}"
    "td{white-space:nowrap}td:first-child,td:nth-child(2){text-align:left}tr.all{font-weight:bold;background:#fafafa}"
    ".ci{color:#666;font-size:10px}p.note{color:#555;font-size:13px}";

}  // namespace

std::string season_report_html(const SeasonPart& season, const SeasonSummary& summary,
                               std::string_view event_panels, std::string_view title_more) {
  bool numeric_leads = false;
  const std::vector<std::string> models = ordered_models(season.outcomes);
  const std::vector<std::string> leads = ordered_leads(season.outcomes, numeric_leads);
  std::map<std::string, std::size_t> model_index, lead_index;
  for (std::size_t m = 0; m < models.size(); ++m) model_index[models[m]] = m;
  for (std::size_t l = 0; l < leads.size(); ++l) lead_index[leads[l]] = l;
  // With several thresholds the panels of a model and lead take the first threshold given,
  // as rainobj-verify's map does; the scores against threshold show them all.
  const std::optional<ThresholdSpec> shown_threshold =
      season.outcomes.empty() ? std::nullopt : season.outcomes.front().threshold;
  const std::vector<ThresholdSpec> thresholds = ordered_thresholds(season.outcomes);
  std::vector<Group> groups;
  for (const GroupSummary& g : summary.groups) {
    if (g.all || g.cases == 0 || g.threshold != shown_threshold) continue;
    groups.push_back({&g, model_index.at(g.model), lead_index.at(g.lead)});
  }

  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>rainobj-season report</title>\n<style>" +
      std::string(kStyle) + "</style>\n</head>\n<body>\n";
  // A season of sequences alone shows its events without empty object panels.
  if (season.outcomes.empty() && !event_panels.empty()) {
    return out + "<h1>Verification of a season of rain events</h1>\n" + std::string(event_panels) +
           "</body>\n</html>\n";
  }
  out += "<h1>Object-based verification of a season: " +
         counted(static_cast<std::size_t>(summary.cases), "case", "cases") + ", " +
         std::to_string(summary.failed) + " failed" + std::string(title_more) + "</h1>\n";
  out +=
      "<p class=\"note\">Scores from the contingency sums of the completed cases; bars and "
      "small figures are 95 % intervals from " +
      std::to_string(summary.bootstrap) + " bootstrap resamples of the cases (seed " +
      std::to_string(summary.seed) +
      "). Stations: the contingency at the threshold over the stations on both sides. "
      "Objects: H matched pairs, M observed and F forecast objects without a partner.</p>\n";
  if (shown_threshold) {
    out += "<p class=\"note\">" + counted(thresholds.size(), "threshold", "thresholds") +
           (thresholds.size() > 1 ? "; the diagrams, the lead plots and the distributions show "
                                    "the cases at threshold "
                                  : ": threshold ") +
           xml_text(threshold_label(*shown_threshold)) + ".</p>\n";
  }
  out += "<h2>Performance diagrams</h2>\n<div class=\"row\">" +
         performance_diagram(groups, false, models, leads) +
         performance_diagram(groups, true, models, leads) + "</div>\n";
  out += "<h2>Scores against lead time</h2>\n<div class=\"row\">" +
         against_lead(groups, 0, "Stations: threat score", "TS", models, leads, numeric_leads) +
         against_lead(groups, 7, "Objects: critical success index", "Object CSI", models, leads,
                      numeric_leads) +
         "</div>\n";
  if (thresholds.size() > 1) out += against_threshold(summary, thresholds, models, leads);
  out += fss_against_radius(summary, shown_threshold, models, leads);
  out += ensemble_panels(summary, shown_threshold, models, leads);
  // Every case keeps its pairs, an ensemble case every member's.
  out += "<h2>Displacements and distributions</h2>\n<div class=\"row\">" +
         displacement_scatter(displacements(season, shown_threshold, model_index, lead_index),
                              models, leads) +
         histogram(season, shown_threshold, model_index, models, 1,
                   "Area ratio (forecast / observed)", "Area ratio (log scale)", true) +
         histogram(season, shown_threshold, model_index, models, 3, "Mean precipitation difference",
                   "Forecast - observed mean (mm)", false) +
         histogram(season, shown_threshold, model_index, models, 4,
                   "Maximum precipitation difference", "Forecast - observed maximum (mm)", false) +
         "</div>\n";
  out +=
      "<h2>Summary</h2>\n<p class=\"note\">Scores from the sums with their 95 % intervals "
      "below; displacement and area ratio of the pairs: median with the quartiles below. "
      "summary.csv holds every sum, score and interval, the station-weighted object scores "
      "and the quartiles of the intensity differences.</p>\n" +
      summary_table(summary, shown_threshold.has_value()) + "\n";
  out += ensemble_table(summary, shown_threshold.has_value());
  out += event_panels;
  if (summary.failed > 0) {
    out += "<h2>Failed cases</h2>\n<ul>";
    for (std::size_t i = 0; i < season.outcomes.size(); ++i) {
      const CaseOutcome& c = season.outcomes[i];
      // A case fails at all its thresholds at once: named once.
      if (i > 0 && c.row == season.outcomes[i - 1].row) continue;
      if (!c.ok) out += "<li>" + xml_text(c.name) + ": " + xml_text(c.message) + "</li>";
    }
    out += "</ul>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace rainobj
