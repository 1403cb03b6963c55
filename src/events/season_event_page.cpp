// The event panels of the season's page: the sequence rows' event scores by model and lead with
// their intervals, and histograms of the pairs' errors drawn as events.html draws them.
#include <cstdio>

#include "common/counted.h"
#include "events/event_drawing.h"
#include "events/event_season.h"
#include "outputs/output_files.h"

namespace rainobj {

namespace {

// Builds the HTML fragment for a season's sequence rows: a note, a table of scores, histograms of
// the pair errors and a list of failed sequences. The rows are first turned back into
// SequenceOutcome values, and without any the fragment is empty. The table shows the group
// summaries, computed with the season's own bootstrap count and seed, the same arguments
// season_events_summary_csv passes. The histograms bypass the summaries and take the pairs of the
// completed sequences directly.
std::string fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  return buffer;
}

// A value over its range in small figures, as the season's summary table shows them.
std::string over(const std::optional<double>& v, const std::optional<double>& lo,
                 const std::optional<double>& hi, int decimals) {
  // Without a value the cell is a dash, even if bounds were given.
  if (!v) return "-";
  std::string out = fixed(*v, decimals);
  // The range needs both bounds; with one missing the value stands alone.
  if (lo && hi) {
    const std::string from = fixed(*lo, decimals), to = fixed(*hi, decimals);
    // The bounds are compared as rounded text, so 0.501 and 0.504 at two decimals show a single
    // 0.50 instead of a range from 0.50 to 0.50.
    out += "<br><span class=\"ci\">" + (from == to ? from : from + "&#8211;" + to) + "</span>";
  }
  return out;
}

// Each body row must fill the twelve columns of the header. Model and lead are escaped by
// xml_text, since they are free text going into markup.
std::string scores_table(const std::vector<EventGroupSummary>& groups) {
  std::string out =
      "<table><thead><tr><th>Model</th><th>Lead</th><th>Sequences</th><th>Failed</th>"
      "<th>Hits / misses /<br>false alarms</th><th>Event CSI</th><th>Event POD</th>"
      "<th>Event FAR</th><th>Onset error<br>h</th><th>Duration error<br>h</th>"
      "<th>Displacement<br>km</th><th>Speed error<br>km/h</th></tr></thead><tbody>";
  for (const EventGroupSummary& g : groups) {
    // The row over all sequences has no model or lead, so one cell spans both columns and the rest
    // stay aligned.
    out += g.all ? "<tr class=\"all\"><td colspan=\"2\">All sequences</td>"
                 : "<tr><td>" + xml_text(g.model) + "</td><td>" + xml_text(g.lead) + "</td>";
    out += "<td>" + std::to_string(g.sequences) + "</td><td>" + std::to_string(g.failed) +
           "</td><td>" + std::to_string(g.sums.hits) + " / " + std::to_string(g.sums.misses) +
           " / " + std::to_string(g.sums.false_alarms) + "</td>";
    out += "<td>" + over(g.sums.csi, g.csi.lo, g.csi.hi, 2) + "</td><td>" +
           over(g.sums.pod, g.pod.lo, g.pod.hi, 2) + "</td><td>" +
           over(g.sums.far, g.far.lo, g.far.hi, 2) + "</td>";
    // Onset, duration, displacement and speed errors in kEventErrorNames.
    for (const std::size_t k : {0u, 2u, 4u, 5u}) {
      const Quartiles& q = g.errors[k].quartiles;
      // The small figures are the first and third quartiles here, not a bootstrap interval as for
      // the scores. Index 4 is the displacement in km, shown without decimals (37.6 prints as 38);
      // hours and km/h keep one.
      out += "<td>" + over(q.median, q.q1, q.q3, k == 4 ? 0 : 1) + "</td>";
    }
    out += "</tr>";
  }
  return out + "</tbody></table>\n";
}

}  // namespace

std::string season_event_panels_html(const SeasonPart& season) {
  const std::vector<SequenceOutcome> outcomes = sequence_outcomes(season);
  if (outcomes.empty()) return {};
  std::vector<EventPair> pairs;
  std::int64_t failed = 0;
  // A failed sequence is counted but gives no pairs. With 12 outcomes of which 2 failed, the note
  // states both numbers and the histograms draw on the other 10.
  for (const SequenceOutcome& o : outcomes) {
    if (!o.ok) ++failed;
    if (o.ok) pairs.insert(pairs.end(), o.pairs.begin(), o.pairs.end());
  }
  std::string out =
      "<h2>Rain events of the sequences</h2>\n<p class=\"note\">" +
      counted(outcomes.size(), "sequence", "sequences") + ", " + std::to_string(failed) +
      " failed. Event hits, misses and false alarms summed over the sequences; "
      "CSI, POD and FAR from the sums with 95 % intervals below from " +
      std::to_string(season.bootstrap) + " bootstrap resamples of the sequences (seed " +
      std::to_string(season.seed) +
      "); errors of the pairs, forecast minus observed: median with the quartiles "
      "below. events_summary.csv holds every sum, score, interval and quartile.</p>\n";
  out += scores_table(summarize_event_season(outcomes, season.bootstrap, season.seed));
  // The season's panels are 600 wide, two to a row.
  constexpr double kPanel = 600.0;
  // The bin width is repeated in words in the axis label and in the note below, so a change to it
  // has to be made in all three places. The same holds for the speed scale.
  ErrorScale km;
  km.bin = 25.0;
  km.least_bins = {0, 4};
  km.unit = "km";
  km.about = "km, mean over the common times";
  km.axis = "displacement, km (pairs per 25 km)";
  ErrorScale kmh;
  kmh.bin = 5.0;
  kmh.unit = "km/h";
  kmh.about = "km/h, forecast minus observed";
  kmh.axis = "error, km/h (pairs per 5 km/h)";
  // The four time errors pass an empty scale and so take ErrorScale's defaults. Direction error
  // and volume ratio have no histogram here.
  out +=
      "<p class=\"note\">The errors of the pairs of every sequence, one bar per hour (the "
      "displacement per 25 km, the speed error per 5 km/h).</p>\n<div class=\"row\">" +
      error_histogram(pairs, &EventPair::onset_error_h, "onset error", {}, kPanel) +
      error_histogram(pairs, &EventPair::end_error_h, "end error", {}, kPanel) +
      error_histogram(pairs, &EventPair::duration_error_h, "duration error", {}, kPanel) +
      error_histogram(pairs, &EventPair::peak_time_error_h, "peak-time error", {}, kPanel) +
      error_histogram(pairs, &EventPair::displacement_km, "displacement", km, kPanel) +
      error_histogram(pairs, &EventPair::speed_error_kmh, "speed error", kmh, kPanel) + "</div>\n";
  if (failed > 0) {
    out += "<h2>Failed sequences</h2>\n<ul>";
    // Goes back to the season's own outcomes because SequenceOutcome keeps neither name nor
    // message. The filter matches how failed was counted, so the list has that many entries.
    for (const CaseOutcome& c : season.outcomes) {
      if (c.sequence && !c.ok)
        out += "<li>" + xml_text(c.name) + ": " + xml_text(c.message) + "</li>";
    }
    out += "</ul>\n";
  }
  return out;
}

}  // namespace rainobj
