// Seasons of ensembles. A case keeps counts only (of stations by members above, of ranks and of
// observed objects by members matching), so a season's sums are exact and the same however its
// cases were run, in threads, shards or on other machines.
#include "season/season_ensemble.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <new>

#include "common/warnings.h"
#include "ensemble/probability_scores.h"
#include "grids/grid_selection.h"
#include "outputs/output_files.h"
#include "outputs/score_table.h"
#include "season/csv_text.h"
#include "season/pair_precision.h"
#include "season/season_summary.h"
#include "season/split_mix64.h"

namespace rainobj {

namespace {

// Runs ensemble cases, carries their count tables between shards as text, and scores groups of
// cases with resampled intervals. set_case_members decides where a case's members come from;
// run_ensemble_outcomes verifies them at each threshold and leaves counts and pairs in the
// outcomes. The tables can be written as a part line and read back, which needs the same table
// order on both sides. ensemble_group sums the tables by member count, scores the sums, and
// repeats this on redrawn cases for the intervals. The remaining functions print the groups as
// summary columns, JSON or a long CSV table.
constexpr std::int64_t kMaxMembers = 100000;

// The tables of the cases with one member count, summed.
struct SameMembers {
  // With m members a table has m + 1 entries, for 0 to m members above, matching or agreeing, or
  // for the m + 1 possible ranks.
  std::vector<std::int64_t> stations, observed, ranks, objects, fcst_objects, fcst_matched;
};

// The target grows to the longer table, with zeros for the new entries, so an empty one can take
// the first case.
void add_to(std::vector<std::int64_t>& to, const std::vector<std::int64_t>& from) {
  if (to.size() < from.size()) to.resize(from.size(), 0);
  for (std::size_t k = 0; k < from.size(); ++k) to[k] += from[k];
}

// Tables are added only within one member count, because entry 5 means a probability of 0.5 with
// 10 members but 0.1 with 50. The map is ordered by member count, so the floating-point sums in
// score do not depend on the order of the cases.
std::map<int, SameMembers> by_members(const std::vector<const EnsembleCounts*>& cases) {
  std::map<int, SameMembers> sums;
  for (const EnsembleCounts* c : cases) {
    SameMembers& s = sums[c->members];
    add_to(s.stations, c->stations_by_above);
    add_to(s.observed, c->observed_by_above);
    add_to(s.ranks, c->rank_histogram);
    add_to(s.objects, c->objects_by_hits);
    add_to(s.fcst_objects, c->fcst_objects_by_agreeing);
    add_to(s.fcst_matched, c->fcst_matched_by_agreeing);
  }
  return sums;
}

// The group's scores from its summed tables, by the arithmetic of a case's own (one member
// count gives a case's bins and ROC points).
EnsembleGroup score(const std::vector<const EnsembleCounts*>& cases) {
  EnsembleGroup g;
  g.cases = static_cast<std::int64_t>(cases.size());
  const std::map<int, SameMembers> sums = by_members(cases);
  std::vector<ProbabilityCounts> stations, fcst_objects;
  double object_probabilities = 0.0;
  for (const auto& [m, s] : sums) {
    // A count of zero members has no probabilities and would divide by zero below.
    if (m <= 0) continue;
    stations.push_back({m, s.stations, s.observed});
    fcst_objects.push_back({m, s.fcst_objects, s.fcst_matched});
    std::int64_t hits = 0;
    for (std::size_t k = 0; k < s.objects.size(); ++k) {
      g.objects += s.objects[k];
      // Entry k holds objects matched by k members, so it adds k hits per object. With 10 members
      // and 2, 1 and 1 objects at k = 0, 5 and 10, hits is 15.
      hits += s.objects[k] * static_cast<std::int64_t>(k);
    }
    // Dividing by m before adding lets ensembles of different sizes be combined. The 15 hits above
    // give 1.5, and over 4 objects a mean probability of 0.375.
    object_probabilities += static_cast<double>(hits) / m;
  }
  EnsembleScores scores = probability_table_scores(stations);
  g.members = scores.members;
  g.stations = scores.stations;
  g.obs_above = scores.obs_above;
  g.reliability = std::move(scores.reliability);
  g.roc = std::move(scores.roc);
  g.brier = scores.brier;
  g.brier_reliability = scores.brier_reliability;
  g.brier_resolution = scores.brier_resolution;
  g.brier_uncertainty = scores.brier_uncertainty;
  g.bss = scores.bss;
  g.roc_area = scores.roc_area;
  // Forecast objects go through the same scoring as stations, but just their reliability bins are
  // kept.
  g.object_reliability = probability_table_scores(fcst_objects).reliability;
  // Ranks and hit counts of different ensemble sizes have no common bins, so both tables stay
  // empty for a mixed group.
  if (sums.size() == 1) {
    g.rank_histogram = sums.begin()->second.ranks;
    g.objects_by_hits = sums.begin()->second.objects;
  }
  // Without observed objects the probability stays unset rather than becoming 0 / 0.
  if (g.objects > 0) g.object_probability = object_probabilities / static_cast<double>(g.objects);
  return g;
}

// Puts a comma before each count, so the text can follow a field directly: 3 and 0 give ',3,0',
// and an empty table gives nothing.
std::string counts_text(const std::vector<std::int64_t>& counts) {
  std::string out;
  for (const std::int64_t v : counts) out += ',' + std::to_string(v);
  return out;
}

// A missing value is an empty field in CSV, but JSON needs a token there, hence null.
std::string number_text(const std::optional<double>& v, bool json) {
  const std::string text = v ? shortest_real(*v) : std::string();
  return json && text.empty() ? "null" : text;
}

}  // namespace

// Takes one of three ways: members of the grid file, files made from a pattern and a list, or no
// members. Returns the error text, empty on success. The case is changed only after the checks
// have passed, so a refused call leaves it as it was.
std::string set_case_members(SeasonCase& c, std::string_view pattern, std::string_view list,
                             const std::filesystem::path& folder, std::string_view grid_members) {
  if (!grid_members.empty()) {
    if (grid_members != "all") {
      return "'fcst_member' is 'all' (every member of the 'fcst_grid' file) or empty: '" +
             std::string(grid_members) + "'";
    }
    if (!pattern.empty()) return "'fcst_member' all and 'fcst_members' cannot be given together";
    // Looks at the forecast already set in the case, so the path columns must have been applied
    // before this call.
    if (!c.input.forecast.is_grid() || c.input.forecast.path().empty()) {
      return "'fcst_member' all needs a 'fcst_grid' file";
    }
    std::vector<int> numbers;
    // Unlike with a pattern, the list may be empty here; member_numbers then stays empty too.
    if (!list.empty()) {
      numbers = parse_member_list(list);
      if (numbers.empty()) {
        return "'members' is not a list of members (0-50, 0,2,5): '" + std::string(list) + "'";
      }
    }
    c.members.clear();
    c.member_numbers = std::move(numbers);
    c.members_from_grid = true;
    return {};
  }
  // Pattern and list go together: one without the other is an error, and the message names the one
  // that is absent.
  if (pattern.empty() != list.empty()) {
    return pattern.empty() ? "'members' needs a 'fcst_members' pattern"
                           : "'fcst_members' needs a 'members' list (0-50)";
  }
  // Neither is given, so the case keeps its plain forecast.
  if (pattern.empty()) return {};
  const std::vector<int> numbers = parse_member_list(list);
  if (numbers.empty()) {
    return "'members' is not a list of members (0-50, 0,2,5): '" + std::string(list) + "'";
  }
  // Trying the first number tests the pattern once, before the case is touched; the loop below
  // relies on this when it takes the file names without a check.
  if (!member_file_name(pattern, numbers.front())) {
    return "'fcst_members' holds no {member} field or another brace: '" + std::string(pattern) +
           "'";
  }
  c.members.clear();
  for (const int n : numbers) {
    std::filesystem::path file(*member_file_name(pattern, n));
    // An empty folder joined with a relative path gives that path unchanged, which is how the
    // command line's pattern stays as given.
    if (file.is_relative()) file = folder / file;
    c.members.push_back(StationSource::file(file));
  }
  // Keeps the same order as the files, so member_numbers[k] belongs to members[k].
  c.member_numbers = numbers;
  return {};
}

// A run that stops because a grid file holds several members gets advice in terms of the table's
// columns. Other errors keep their own text.
std::string case_failure_text(const std::exception& error) {
  const auto* stop = dynamic_cast<const RunError*>(&error);
  if (stop == nullptr) return error.what();
  switch (stop->choice()) {
    case RunError::Choice::kForecastGridMember:
      return message_with_way_to_choose(*stop,
                                        "a fcst_member cell all, with a members cell K for some");
    case RunError::Choice::kObservedGridMember:
      return message_with_way_to_choose(
          *stop, "an observed grid is one field: give obs_grid a file of one member");
    default: return stop->what();
  }
}

namespace {

// `members`: the case's members, read from its grid file when they are its members.
EnsembleResult run_ensemble_outcome(const EnsembleInput& members, const CaseInput& input,
                                    CaseOutcome& outcome) {
  // A copy is changed, so that the caller can use the same members again for the next threshold.
  EnsembleInput ensemble = members;
  ensemble.case_input = input;
  // The season runs cases in threads already.
  ensemble.threads = 1;
  EnsembleResult result = verify_ensemble(ensemble);
  for (const Warning& w : result.warnings) {
    // Warnings do not fail the case: they are joined with '; ' in the message, and ok is still set
    // below.
    if (!outcome.message.empty()) outcome.message += "; ";
    outcome.message += text_with_hint(w);
  }
  for (std::size_t m = 0; m < result.members.size(); ++m) {
    const CaseResult& member = result.members[m];
    // Each member is a forecast of its own: its pairs join the season's distributions.
    for (PairRecord p : member.pairs) {
      as_tables_show(p);
      // Both vectors grow together, so pair_members[i] is the member that pair i came from. The
      // pair is a copy, which leaves the result unrounded for the caller.
      outcome.pairs.push_back(p);
      outcome.pair_members.push_back(result.member_numbers[m]);
    }
    // Only columns backed by a count are summed over the members.
    for (const ScoreColumn& column : score_columns()) {
      if (column.count != nullptr) {
        outcome.scores.counts.*column.count += member.scores.counts.*column.count;
      }
    }
  }
  // Scores are computed from the summed counts, not averaged over the members, so members with
  // more events weigh more.
  outcome.scores.scores = scores_from(outcome.scores.counts);
  outcome.ensemble = ensemble_counts(result);
  outcome.ok = true;
  // The thresholds are read from the first member, so the result must hold at least one.
  const CaseResult& first = result.members.front();
  outcome.threshold_obs = first.settings.threshold;
  outcome.threshold_fcst = first.settings.threshold_fcst();
  return result;
}

}  // namespace

// Takes one prepared outcome per threshold and returns them filled. The thresholds succeed or fail
// together: an exception at one of them, or in the handler, ends the try block and marks them all
// as failed.
std::vector<CaseOutcome> run_ensemble_outcomes(const SeasonCase& c, const CaseInput& input,
                                               bool labelled, std::vector<CaseOutcome> out,
                                               const EnsembleResultHandler& on_ensemble) {
  std::string failure;
  try {
    EnsembleInput members;
    members.case_input = input;
    if (c.members_from_grid) {
      // Read once for every threshold.
      set_grid_file_members(members, input.forecast.path(), input.forecast.grid_options(),
                            c.member_numbers);
    } else {
      members.members = c.members;
      members.member_numbers = c.member_numbers;
    }
    std::vector<EnsembleResult> results;
    for (std::size_t k = 0; k < out.size(); ++k) {
      CaseInput at = input;
      // When labelled, out[k] belongs to input.thresholds[k], so there must be at least as many
      // thresholds as outcomes. With 10, 25 and 50, the run for k = 1 sees 25 alone.
      if (labelled) at.thresholds = {input.thresholds[k]};
      EnsembleResult result = run_ensemble_outcome(members, at, out[k]);
      // Kept only for the handler: a member's whole case is large.
      if (on_ensemble) results.push_back(std::move(result));
    }
    if (on_ensemble) on_ensemble(c, results);
    return out;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so its handler has to come first to give this
    // plain text.
    failure = "out of memory";
  } catch (const std::exception& e) {
    failure = case_failure_text(e);
  }
  // Clears results of thresholds that had already finished too, so that no part of a failed case
  // enters the season's sums.
  for (CaseOutcome& o : out) {
    o.ok = false;
    o.message = failure;
    o.scores = CaseScores{};
    o.ensemble.reset();
    o.pairs.clear();
    o.pair_members.clear();
  }
  return out;
}

// Writes the row, the member count and six tables without their lengths; the reader works those
// out from the member count. Tables and their order must match parse_ensemble_part_fields.
std::string ensemble_part_line(const CaseOutcome& c) {
  if (!c.ensemble) return {};
  const EnsembleCounts& e = *c.ensemble;
  std::string line = "ensemble," + std::to_string(c.row) + ',' + std::to_string(e.members) +
                     counts_text(e.stations_by_above) + counts_text(e.observed_by_above) +
                     counts_text(e.rank_histogram) + counts_text(e.objects_by_hits) +
                     counts_text(e.fcst_objects_by_agreeing) +
                     counts_text(e.fcst_matched_by_agreeing) + '\n';
  // The members of the pairs go on a line of their own, in the order of the pairs, and the line is
  // left out when there are none.
  if (!c.pairs.empty()) {
    line += "pair_members," + std::to_string(c.row);
    for (const int m : c.pair_members) line += ',' + std::to_string(m);
    line += '\n';
  }
  return line;
}

// The fields start at the member count, after the line's tag and row. fail has to throw: the code
// after each call counts on the bad value being gone, as with fields[0] below.
EnsembleCounts parse_ensemble_part_fields(const std::vector<std::string>& fields,
                                          const std::function<void(const std::string&)>& fail) {
  const auto whole = [&fail](const std::string& t, std::int64_t hi) {
    std::int64_t v = 0;
    // std::from_chars skips no blanks and takes no plus sign, and the test on end refuses trailing
    // text such as '12x'.
    const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || err != std::errc{} || end != t.data() + t.size() || v < 0 || v > hi) {
      fail("not a count from 0 to " + std::to_string(hi) + ": '" + t + "'");
    }
    return v;
  };
  if (fields.empty()) fail("an ensemble line without its member count");
  EnsembleCounts e;
  // The limit keeps the value within int and bounds the table width computed from it.
  e.members = static_cast<int>(whole(fields[0], kMaxMembers));
  if (e.members < 1) fail("an ensemble of no member");
  const std::size_t width = static_cast<std::size_t>(e.members) + 1;
  // A line with four of the six tables gets its own message. For 10 members the width is 11, so
  // that is 45 fields instead of the full 67.
  if (fields.size() == 1 + 4 * width) {
    fail(
        "an ensemble line without the forecast objects' counts, written by an older "
        "rainobj-season; rerun the shards");
  }
  if (fields.size() != 1 + 6 * width) {
    fail("an ensemble line of " + std::to_string(fields.size()) + " counts, expected " +
         std::to_string(1 + 6 * width));
  }
  std::size_t at = 1;
  for (std::vector<std::int64_t>* table :
       {&e.stations_by_above, &e.observed_by_above, &e.rank_histogram, &e.objects_by_hits,
        &e.fcst_objects_by_agreeing, &e.fcst_matched_by_agreeing}) {
    for (std::size_t k = 0; k < width; ++k) {
      // The limit on a count keeps its product with a member index in score, at most about 2.1e14,
      // well within 64 bits.
      table->push_back(whole(fields[at++], std::numeric_limits<std::int32_t>::max()));
    }
  }
  // Observed and matched counts are subsets of the tables they are checked against, so a larger
  // value means the line is damaged.
  for (std::size_t k = 0; k < width; ++k) {
    if (e.observed_by_above[k] > e.stations_by_above[k]) {
      fail("more stations observed above than stations");
    }
    if (e.fcst_matched_by_agreeing[k] > e.fcst_objects_by_agreeing[k]) {
      fail("more forecast objects matched than forecast objects");
    }
  }
  return e;
}

// Scores the cases that have ensemble counts, then gives each score a 95% interval by bootstrap:
// whole cases are redrawn and scored again. Without such cases there is no group, and with
// resamples at 0 or below the intervals stay unset. The same seed and order of cases give the same
// draws.
std::optional<EnsembleGroup> ensemble_group(const std::vector<const CaseOutcome*>& outcomes,
                                            int resamples, std::uint64_t seed) {
  // Holds pointers into the outcomes, so nothing is copied for the many resamples.
  std::vector<const EnsembleCounts*> cases;
  for (const CaseOutcome* c : outcomes) {
    if (c->ensemble) cases.push_back(&*c->ensemble);
  }
  if (cases.empty()) return std::nullopt;
  EnsembleGroup g = score(cases);
  if (resamples <= 0) return g;
  SplitMix64 random(seed);
  std::vector<double> brier, bss, roc_area, object_probability;
  // A season of several member counts has ten bins; a resample of cases of one count may bin
  // otherwise and adds nothing to the bins' intervals.
  const auto same_bins = [&g](const std::vector<ReliabilityBin>& bins) {
    // This form of std::equal also compares the lengths, which the loop over object_frequency
    // below needs to index the resample's bins.
    return std::equal(bins.begin(), bins.end(), g.object_reliability.begin(),
                      g.object_reliability.end(),
                      [](const ReliabilityBin& x, const ReliabilityBin& y) {
                        return x.lower == y.lower && x.upper == y.upper;
                      });
  };
  std::vector<std::vector<double>> object_frequency(g.object_reliability.size());
  std::vector<const EnsembleCounts*> drawn(cases.size());
  for (int b = 0; b < resamples; ++b) {
    // Draws as many cases as there are, with repeats: of 3 cases a resample may hold the first
    // twice and the third once. A repeated case adds its counts again.
    for (const EnsembleCounts*& d : drawn) d = cases[random.below(cases.size())];
    const EnsembleGroup s = score(drawn);
    // A score that a resample cannot define is left out, so an interval may rest on fewer values
    // than there were resamples.
    if (s.brier) brier.push_back(*s.brier);
    if (s.bss) bss.push_back(*s.bss);
    if (s.roc_area) roc_area.push_back(*s.roc_area);
    if (s.object_probability) object_probability.push_back(*s.object_probability);
    if (!same_bins(s.object_reliability)) continue;
    for (std::size_t k = 0; k < object_frequency.size(); ++k) {
      const ReliabilityBin& bin = s.object_reliability[k];
      // An empty bin has no observed frequency, so this resample adds nothing to its interval.
      if (bin.forecasts > 0) {
        object_frequency[k].push_back(static_cast<double>(bin.observed) /
                                      static_cast<double>(bin.forecasts));
      }
    }
  }
  // Sorts the values in place before taking the 2.5% and 97.5% quantiles, which bound the middle
  // 95% of the resamples.
  const auto interval = [](std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return EnsembleInterval{quantile(values, 0.025), quantile(values, 0.975)};
  };
  g.brier_interval = interval(brier);
  g.bss_interval = interval(bss);
  g.roc_area_interval = interval(roc_area);
  g.object_probability_interval = interval(object_probability);
  // Adds one interval per bin in bin order; ensemble_table_csv matches them to the bins by index.
  for (std::vector<double>& frequencies : object_frequency) {
    g.object_reliability_intervals.push_back(interval(frequencies));
  }
  return g;
}

// Begins with a comma because it continues a header line. The 20 columns must stay in step with
// ensemble_summary_fields.
std::string ensemble_summary_header() {
  return ",ensemble_cases,members,ensemble_stations,ensemble_obs_above,brier,brier_lo,brier_hi,"
         "brier_reliability,brier_resolution,brier_uncertainty,bss,bss_lo,bss_hi,roc_area,"
         "roc_area_lo,roc_area_hi,observed_objects,object_probability,object_probability_lo,"
         "object_probability_hi";
}

std::string ensemble_summary_fields(const std::optional<EnsembleGroup>& g) {
  // A group without ensembles fills the same 20 columns: a 0 for the cases, then 19 empty fields.
  if (!g) return ",0" + std::string(19, ',');
  const auto with_interval = [](const std::optional<double>& v, const EnsembleInterval& i) {
    return ',' + number_text(v, false) + ',' + number_text(i.lo, false) + ',' +
           number_text(i.hi, false);
  };
  // A member count of 0 is shown as an empty field, not as a number.
  return ',' + std::to_string(g->cases) + ',' +
         (g->members > 0 ? std::to_string(g->members) : std::string()) + ',' +
         std::to_string(g->stations) + ',' + std::to_string(g->obs_above) +
         with_interval(g->brier, g->brier_interval) + ',' +
         number_text(g->brier_reliability, false) + ',' + number_text(g->brier_resolution, false) +
         ',' + number_text(g->brier_uncertainty, false) + with_interval(g->bss, g->bss_interval) +
         with_interval(g->roc_area, g->roc_area_interval) + ',' + std::to_string(g->objects) +
         with_interval(g->object_probability, g->object_probability_interval);
}

// Returns a further member of a JSON object already begun, hence the leading comma. Without a
// group the text is empty and the object stays valid.
std::string ensemble_summary_json(const std::optional<EnsembleGroup>& g) {
  if (!g) return {};
  const auto value = [](const char* name, const std::optional<double>& v,
                        const EnsembleInterval* i) {
    std::string out = std::string("\"") + name + "\": ";
    // A score without an interval is a bare number or null; the others become an object with
    // value, lo and hi.
    if (i == nullptr) return out + number_text(v, true);
    return out + "{\"value\": " + number_text(v, true) + ", \"lo\": " + number_text(i->lo, true) +
           ", \"hi\": " + number_text(i->hi, true) + "}";
  };
  std::string out =
      ",\n     \"ensemble\": {\"cases\": " + std::to_string(g->cases) +
      ", \"members\": " + (g->members > 0 ? std::to_string(g->members) : std::string("null")) +
      ", \"stations\": " + std::to_string(g->stations) +
      ", \"obs_above\": " + std::to_string(g->obs_above) +
      ", \"observed_objects\": " + std::to_string(g->objects) + ",\n      ";
  out += value("brier", g->brier, &g->brier_interval) + ", " +
         value("brier_reliability", g->brier_reliability, nullptr) + ", " +
         value("brier_resolution", g->brier_resolution, nullptr) + ", " +
         value("brier_uncertainty", g->brier_uncertainty, nullptr) + ",\n      " +
         value("bss", g->bss, &g->bss_interval) + ", " +
         value("roc_area", g->roc_area, &g->roc_area_interval) + ",\n      " +
         value("object_probability", g->object_probability, &g->object_probability_interval);
  // An empty table gives [], as the rank histogram does for a group of mixed member counts.
  const auto list = [](const std::vector<std::int64_t>& counts) {
    std::string text = "[";
    for (std::size_t k = 0; k < counts.size(); ++k) {
      text += (k == 0 ? "" : ", ") + std::to_string(counts[k]);
    }
    return text + "]";
  };
  // The bins are split into two arrays of equal length, where entry b of both belongs to bin b.
  std::vector<std::int64_t> forecasts, observed;
  for (const ReliabilityBin& bin : g->reliability) {
    forecasts.push_back(bin.forecasts);
    observed.push_back(bin.observed);
  }
  std::vector<std::int64_t> object_forecasts, object_observed;
  for (const ReliabilityBin& bin : g->object_reliability) {
    object_forecasts.push_back(bin.forecasts);
    object_observed.push_back(bin.observed);
  }
  out += ",\n      \"reliability_forecasts\": " + list(forecasts) +
         ", \"reliability_observed\": " + list(observed) +
         ",\n      \"fcst_object_reliability_forecasts\": " + list(object_forecasts) +
         ", \"fcst_object_reliability_observed\": " + list(object_observed) +
         ",\n      \"rank_histogram\": " + list(g->rank_histogram) +
         ", \"objects_by_members_matching\": " + list(g->objects_by_hits) + "}";
  return out;
}

// Writes one row per bin, rank or hit count, with the table's name in a column, so that tables of
// different kinds fit under one header. Returns an empty text when no group has ensembles.
std::string ensemble_table_csv(const SeasonSummary& summary) {
  const bool any = std::any_of(summary.groups.begin(), summary.groups.end(),
                               [](const GroupSummary& g) { return g.ensemble.has_value(); });
  if (!any) return {};
  // One group with a threshold is enough to add the column; groups without one then leave it
  // empty, so rows stay equally wide.
  const bool labelled = std::any_of(summary.groups.begin(), summary.groups.end(),
                                    [](const GroupSummary& g) { return g.threshold.has_value(); });
  std::string out = std::string("group,model,lead") + (labelled ? ",threshold" : "") +
                    ",table,bin,lower,upper,count,observed,mean_probability,frequency_lo,"
                    "frequency_hi\n";
  for (const GroupSummary& group : summary.groups) {
    if (!group.ensemble) continue;
    const EnsembleGroup& g = *group.ensemble;
    std::string keys =
        group.all ? "all,," : "model_lead," + csv_field(group.model) + ',' + csv_field(group.lead);
    if (labelled) {
      keys += ',' + (group.threshold ? threshold_label(*group.threshold) : std::string());
    }
    const auto bins = [&keys](const char* table, const std::vector<ReliabilityBin>& bins,
                              const std::vector<EnsembleInterval>& intervals) {
      std::string rows;
      for (std::size_t b = 0; b < bins.size(); ++b) {
        const ReliabilityBin& bin = bins[b];
        // Station bins are passed without intervals, so their last two fields stay empty.
        const EnsembleInterval i = b < intervals.size() ? intervals[b] : EnsembleInterval{};
        // An upper edge above 1 is written as 1, since no probability goes beyond it. The mean
        // probability is blank for a bin without forecasts.
        rows += keys + ',' + table + ',' + std::to_string(b) + ',' + shortest_real(bin.lower) +
                ',' + shortest_real(std::min(bin.upper, 1.0)) + ',' +
                std::to_string(bin.forecasts) + ',' + std::to_string(bin.observed) + ',' +
                (bin.forecasts > 0 ? shortest_real(bin.mean_probability) : std::string()) + ',' +
                number_text(i.lo, false) + ',' + number_text(i.hi, false) + '\n';
      }
      return rows;
    };
    out += bins("reliability", g.reliability, {});
    for (std::size_t r = 0; r < g.rank_histogram.size(); ++r) {
      // Ranks have no probability edges, so lower and upper are empty, as are the four fields
      // after the count.
      out += keys + ",rank," + std::to_string(r) + ",,," + std::to_string(g.rank_histogram[r]) +
             ",,,,\n";
    }
    for (std::size_t k = 0; k < g.objects_by_hits.size(); ++k) {
      // The hit counts are filled only for a single member count, so k / g.members is one definite
      // probability: 3 of 12 members give 0.25 as both lower and upper.
      const double p = static_cast<double>(k) / g.members;
      out += keys + ",objects," + std::to_string(k) + ',' + shortest_real(p) + ',' +
             shortest_real(p) + ',' + std::to_string(g.objects_by_hits[k]) + ",,,,\n";
    }
    out += bins("fcst_object_reliability", g.object_reliability, g.object_reliability_intervals);
  }
  return out;
}

}  // namespace rainobj
