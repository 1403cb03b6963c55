// The season's tables: cases.csv, pairs.csv, summary.csv and summary.json.
#include <algorithm>
#include <cmath>

#include "common/counted.h"
#include "outputs/output_files.h"
#include "outputs/pair_table.h"
#include "outputs/score_table.h"
#include "season/csv_text.h"
#include "season/season_ensemble.h"
#include "season/season_report.h"
#include "season/season_summary.h"

namespace rainobj {

namespace {

// Turns a whole season's outcomes into the texts of its tables and page. season_outputs drives it:
// it sets the sequence rows apart, summarises the remaining rows once and gives that one summary
// to the CSV, JSON, page and ensemble writers, so that they agree. cases.csv alone is written from
// all rows. Optional columns are decided by scanning the whole season or summary before the header
// is written, and each row must then supply the same fields in the same order. The texts are
// returned as strings in SeasonOutputs.
std::string keys(const CaseOutcome& c) {
  return csv_field(c.name) + ',' + csv_field(c.model) + ',' + csv_field(c.lead);
}

bool names_thresholds(const SeasonPart& season) {
  return std::any_of(season.outcomes.begin(), season.outcomes.end(),
                     [](const CaseOutcome& c) { return c.threshold.has_value(); });
}

// The threshold columns as rainobj-verify's tables write them for a list, and their fields.
constexpr std::string_view kThresholdColumns = ",threshold,threshold_obs,threshold_fcst";

std::string amount_text(float amount) {
  // A NaN amount means an empty field, so that "nan" never appears in the threshold columns.
  return std::isnan(amount) ? std::string() : shortest_real(amount);
}

std::string threshold_fields(const CaseOutcome& c) {
  // No comma is written either, as a season without thresholds has no such columns. Rows line up
  // with the header because a season gives a threshold to all its outcomes or to none.
  if (!c.threshold) return {};
  return ',' + threshold_label(*c.threshold) + ',' + amount_text(c.threshold_obs) + ',' +
         amount_text(c.threshold_fcst);
}

std::string number_text(const std::optional<double>& v, bool json) {
  const std::string text = v ? shortest_real(*v) : std::string();
  // JSON has no blank value, so an empty text becomes null there, while a CSV field is left empty.
  return json && text.empty() ? "null" : text;
}

std::string cases_csv(const SeasonPart& season) {
  // The fractions skill score's columns, as the case record names them, for every radius a
  // case has (first seen first), only when one has any.
  std::vector<float> radii;
  // The union over all cases is needed before the header is written, since a radius that only the
  // last case has still needs a column in each row.
  for (const CaseOutcome& c : season.outcomes) {
    for (const FssSums& f : c.scores.fss) {
      if (std::find(radii.begin(), radii.end(), f.radius) == radii.end()) radii.push_back(f.radius);
    }
  }
  // fss_csv_header takes its radii from a Settings, so one is filled with just the season's radii;
  // their order here is the order of the columns.
  Settings fss_columns;
  fss_columns.fss_radii = radii;
  const std::string threshold_columns(names_thresholds(season) ? kThresholdColumns : "");
  // Which record holds a row, only in a season with sequence rows (whose events are in
  // events_summary.csv), so other seasons keep their bytes.
  const bool kinds = std::any_of(season.outcomes.begin(), season.outcomes.end(),
                                 [](const CaseOutcome& c) { return c.sequence.has_value(); });
  std::string out = "case,model,lead" + threshold_columns + ",status,message," +
                    score_csv_header() + ",mean_displacement_km" + fss_csv_header(fss_columns) +
                    (kinds ? ",kind\n" : "\n");
  // Fields after the message in a scored row: the score columns, the mean displacement and, with
  // radii, the uniform value and one score per radius. Two radii thus make 4 fields beyond the
  // score columns.
  const std::size_t empty_fields =
      score_columns().size() + 1 + (radii.empty() ? 0 : 1 + radii.size());
  for (const CaseOutcome& c : season.outcomes) {
    out += keys(c) + threshold_fields(c) + ',' + (c.ok ? "ok" : "failed") + ',' +
           csv_field(c.message) + ',';
    // A sequence row that succeeded has status ok but no object scores, so it takes the blank
    // branch with the failed rows.
    if (c.ok && !c.sequence) {
      out += score_csv_row(c.scores) + ',' + number_text(mean_displacement_km(c), false);
      if (!radii.empty()) {
        // One uniform column serves the row, filled from the case's first radius; the check keeps
        // front() from being called on an empty list.
        const std::optional<double> uniform =
            c.scores.fss.empty() ? std::nullopt : fss_from(c.scores.fss.front()).uniform;
        out += ',' + number_text(uniform, false);
        for (const float r : radii) {
          // Looked up by radius and not by position, because cases may have different radii or a
          // different order. A radius the case lacks leaves its field empty.
          const auto at = std::find_if(c.scores.fss.begin(), c.scores.fss.end(),
                                       [r](const FssSums& f) { return f.radius == r; });
          out += ',' +
                 (at == c.scores.fss.end() ? std::string() : number_text(fss_from(*at).fss, false));
        }
      }
    } else {
      // The comma before the first blank field was already written after the message, so 5 empty
      // fields need only 4 more commas.
      out += std::string(empty_fields - 1, ',');
    }
    if (kinds) out += c.sequence ? ",sequence" : ",objects";
    out += '\n';
  }
  return out;
}

std::string pairs_table(const SeasonPart& season) {
  const std::string threshold_columns(names_thresholds(season) ? kThresholdColumns : "");
  // A member column only in a season of ensembles, so other seasons keep their bytes.
  const bool of_members =
      std::any_of(season.outcomes.begin(), season.outcomes.end(),
                  [](const CaseOutcome& c) { return c.ensemble || !c.pair_members.empty(); });
  std::string out = "case,model,lead" + threshold_columns + (of_members ? ",member" : "") +
                    ",pair," + pair_csv_header() + '\n';
  for (const CaseOutcome& c : season.outcomes) {
    // The leading fields are the same for each pair of a case, so they are built once. A case
    // without pairs writes no row at all.
    const std::string front = keys(c) + threshold_fields(c) + ',';
    for (std::size_t k = 0; k < c.pairs.size(); ++k) {
      const PairRecord& p = c.pairs[k];
      std::string member;
      if (of_members) {
        // pair_members runs parallel to pairs by index. A pair without a member still writes its
        // comma, which keeps the later fields under their headings.
        member = (k < c.pair_members.size() ? std::to_string(c.pair_members[k]) : "") + ',';
      }
      out += front + member + std::to_string(p.pair) + ',' + pair_csv_row(p) + '\n';
    }
  }
  return out;
}

// The radii of the fractions skill score: the all group's, which has every case's.
std::vector<float> summary_radii(const SeasonSummary& summary) {
  std::vector<float> radii;
  // summarize_season puts the all groups last, so back() is one of them; the check covers a
  // summary with no groups.
  if (!summary.groups.empty()) {
    for (const FssGroup& f : summary.groups.back().fss) radii.push_back(f.radius);
  }
  return radii;
}

const FssGroup* fss_at(const GroupSummary& g, float radius) {
  for (const FssGroup& f : g.fss) {
    // Exact equality is enough, since the radii searched for were copied from groups built from
    // the same outcomes. Null means that no completed case of the group has the radius.
    if (f.radius == radius) return &f;
  }
  return nullptr;
}

// The header and the rows are built by separate loops over the same column lists. A column added,
// moved or made optional in one must be changed in the other too, or the fields shift under the
// wrong names.
std::string summary_csv(const SeasonSummary& summary) {
  const std::vector<float> radii = summary_radii(summary);
  // A threshold column only when the season names thresholds, so other summaries keep their
  // bytes.
  const bool labelled = std::any_of(summary.groups.begin(), summary.groups.end(),
                                    [](const GroupSummary& g) { return g.threshold.has_value(); });
  std::string out =
      std::string("group,model,lead") + (labelled ? ",threshold" : "") + ",cases,failed";
  // Counts come first as a block, ahead of the scores, whatever their order in score_columns().
  // The row loop below applies the same filter.
  for (const ScoreColumn& c : score_columns()) {
    if (c.count != nullptr) out += ',' + std::string(c.name);
  }
  for (const ScoreColumn& c : score_only_columns()) {
    const std::string name(c.name);
    out += ',' + name + ',' + name + "_lo," + name + "_hi";
  }
  for (const std::string_view d : kDistributionNames) {
    const std::string name(d);
    out += ',' + name + "_n," + name + "_q1," + name + "_median," + name + "_q3";
  }
  // Columns of the fractions skill score only when a case has radii, so a season without
  // keeps its table; one row a group, as the case record has one row a case.
  for (const float r : radii) {
    // Five columns per radius, so a season with 2 radii gets 10. The radius is part of the name to
    // keep the names distinct.
    const std::string name = "fss_r" + shortest_real(r);
    out += ',' + name + ',' + name + "_lo," + name + "_hi," + name + "_uniform," + name + "_cases";
  }
  // Ensemble columns only in a season of ensembles, likewise.
  const bool ensembles = std::any_of(summary.groups.begin(), summary.groups.end(),
                                     [](const GroupSummary& g) { return g.ensemble.has_value(); });
  if (ensembles) out += ensemble_summary_header();
  out += '\n';
  for (const GroupSummary& g : summary.groups) {
    // "all,," fills the same three fields as a model_lead row, with model and lead left empty.
    out += g.all ? "all,," : "model_lead," + csv_field(g.model) + ',' + csv_field(g.lead);
    if (labelled) out += ',' + (g.threshold ? threshold_label(*g.threshold) : std::string());
    out += ',' + std::to_string(g.cases) + ',' + std::to_string(g.failed);
    for (const ScoreColumn& c : score_columns()) {
      if (c.count != nullptr) out += ',' + std::to_string(g.sums.*c.count);
    }
    const std::span<const ScoreColumn> scores = score_only_columns();
    // The index k is shared by the score columns and g.intervals, both in score_only_columns()
    // order, so each score stands beside its own bounds.
    for (std::size_t k = 0; k < scores.size(); ++k) {
      out += ',' + number_text(g.scores.*scores[k].score, false) + ',' +
             number_text(g.intervals[k].lo, false) + ',' + number_text(g.intervals[k].hi, false);
    }
    for (const Quartiles& q : g.distributions) {
      out += ',' + std::to_string(q.n) + ',' + number_text(q.q1, false) + ',' +
             number_text(q.median, false) + ',' + number_text(q.q3, false);
    }
    for (const float r : radii) {
      const FssGroup* f = fss_at(g, r);
      if (f == nullptr) {
        // Same five fields as below for a group without this radius: score, lo, hi and uniform
        // empty, then 0 cases.
        out += ",,,,,0";
        continue;
      }
      out += ',' + number_text(f->scores.fss, false) + ',' + number_text(f->interval.lo, false) +
             ',' + number_text(f->interval.hi, false) + ',' +
             number_text(f->scores.uniform, false) + ',' + std::to_string(f->cases);
    }
    if (ensembles) out += ensemble_summary_fields(g.ensemble);
    out += '\n';
  }
  return out;
}

// The JSON is put together by hand, so names must pass through json_string and optional numbers
// through number_text with `json` true; otherwise a quote in a model name or a missing score would
// break the document.
std::string summary_json(const SeasonSummary& summary) {
  std::string out = "{\n  \"program\": \"rainobj-season\",\n";
  out += "  \"cases\": " + std::to_string(summary.cases) +
         ", \"failed\": " + std::to_string(summary.failed) +
         ", \"bootstrap\": " + std::to_string(summary.bootstrap) +
         ", \"seed\": " + std::to_string(summary.seed) + ",\n";
  out += "  \"groups\": [";
  for (std::size_t i = 0; i < summary.groups.size(); ++i) {
    const GroupSummary& g = summary.groups[i];
    out += i == 0 ? "\n" : ",\n";
    // An all group gets null for model and lead, which tells it apart from a group whose model or
    // lead is an empty text.
    out += std::string("    {\"group\": ") + (g.all ? "\"all\"" : "\"model_lead\"") +
           ", \"model\": " + (g.all ? "null" : json_string(g.model)) +
           ", \"lead\": " + (g.all ? "null" : json_string(g.lead)) +
           (g.threshold ? ", \"threshold\": " + json_string(threshold_label(*g.threshold))
                        : std::string()) +
           ", \"cases\": " + std::to_string(g.cases) + ", \"failed\": " + std::to_string(g.failed) +
           ",\n";
    out += "     \"sums\": {";
    // The loop skips columns without a count, so the position in the list cannot tell which entry
    // comes first; the flag decides whether a comma is due.
    bool first = true;
    for (const ScoreColumn& c : score_columns()) {
      if (c.count == nullptr) continue;
      out +=
          (first ? "\"" : ", \"") + std::string(c.name) + "\": " + std::to_string(g.sums.*c.count);
      first = false;
    }
    out += "},\n     \"scores\": {";
    const std::span<const ScoreColumn> scores = score_only_columns();
    for (std::size_t k = 0; k < scores.size(); ++k) {
      out += (k == 0 ? "\"" : ",\n                \"") + std::string(scores[k].name) +
             "\": {\"value\": " + number_text(g.scores.*scores[k].score, true) +
             ", \"lo\": " + number_text(g.intervals[k].lo, true) +
             ", \"hi\": " + number_text(g.intervals[k].hi, true) + "}";
    }
    out += "},\n     \"quartiles\": {";
    // The names and g.distributions share the index, and a quantity without values appears with n
    // 0 and null quartiles.
    for (std::size_t k = 0; k < kDistributionNames.size(); ++k) {
      const Quartiles& q = g.distributions[k];
      out += (k == 0 ? "\"" : ",\n                   \"") + std::string(kDistributionNames[k]) +
             "\": {\"n\": " + std::to_string(q.n) + ", \"q1\": " + number_text(q.q1, true) +
             ", \"median\": " + number_text(q.median, true) +
             ", \"q3\": " + number_text(q.q3, true) + "}";
    }
    out += "}";
    // Keyed by radius, only when a case has radii.
    if (!g.fss.empty()) {
      // An array in the group's own order of radii. Unlike the CSV, it lists just the radii this
      // group has and gives no entry for the others.
      out += ",\n     \"fss\": [";
      for (std::size_t k = 0; k < g.fss.size(); ++k) {
        const FssGroup& f = g.fss[k];
        out += (k == 0 ? "{" : ",\n             {") + std::string("\"radius\": ") +
               shortest_real(f.radius) + ", \"cases\": " + std::to_string(f.cases) +
               ", \"value\": " + number_text(f.scores.fss, true) +
               ", \"lo\": " + number_text(f.interval.lo, true) +
               ", \"hi\": " + number_text(f.interval.hi, true) +
               ", \"uniform\": " + number_text(f.scores.uniform, true) + "}";
      }
      out += "]";
    }
    out += ensemble_summary_json(g.ensemble);
    out += "}";
  }
  // With no groups the array closes at once as "[]"; otherwise the last group still needs its line
  // ended.
  out += summary.groups.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

// `season` itself when it has no sequence row, else `kept` made its copy without them (a
// whole season stays whole: each sequence row has one outcome).
const SeasonPart& object_rows(const SeasonPart& season, SeasonPart& kept) {
  const auto is_sequence = [](const CaseOutcome& c) { return c.sequence.has_value(); };
  const auto rows = std::count_if(season.outcomes.begin(), season.outcomes.end(), is_sequence);
  // The result refers to one of the two arguments, so `kept` must live as long as the result is
  // used. The common case copies no outcomes.
  if (rows == 0) return season;
  kept.fingerprint = season.fingerprint;
  // summarize_season compares this total with the rows it finds and throws when they differ. With
  // 10 cases of which 3 are sequences, 7 must remain. Subtracting outcomes works because a
  // sequence row has exactly one.
  kept.total_cases = season.total_cases - rows;
  kept.shard = season.shard;
  kept.shards = season.shards;
  kept.bootstrap = season.bootstrap;
  kept.seed = season.seed;
  // The order of the outcomes is kept, which the row counting, the first-seen order of models and
  // the random draws all depend on.
  std::copy_if(season.outcomes.begin(), season.outcomes.end(), std::back_inserter(kept.outcomes),
               [&](const CaseOutcome& c) { return !is_sequence(c); });
  return kept;
}

}  // namespace

// Mean over the pairs whose displacement is finite: 2, NaN and 4 give 3. With no such pair there
// is no value, as 0 would read as a perfect match in place.
std::optional<double> mean_displacement_km(const CaseOutcome& c) {
  double sum = 0.0;
  std::int64_t n = 0;
  for (const PairRecord& p : c.pairs) {
    if (!std::isfinite(p.diagnostics.displacement_km)) continue;
    sum += p.diagnostics.displacement_km;
    ++n;
  }
  if (n == 0) return std::nullopt;
  return sum / static_cast<double>(n);
}

SeasonOutputs season_outputs(const SeasonPart& season, std::string_view event_panels) {
  // A sequence row's events are summed apart (events_summary.csv): the object record is that
  // of the other rows alone.
  SeasonPart without_sequences;
  const SeasonPart& objects = object_rows(season, without_sequences);
  // Throws for an incomplete season, before any table is built, so the caller gets all outputs or
  // none.
  const SeasonSummary summary = summarize_season(objects);
  SeasonOutputs out;
  // Takes the whole season, so sequence rows and their failures are listed here; the pair table
  // and the summary see the object rows alone.
  out.cases_csv = cases_csv(season);
  out.pairs_csv = pairs_table(objects);
  out.summary_csv = summary_csv(summary);
  out.summary_json = summary_json(summary);
  // The title counts the sequences whose panels the page shows, so that a failed sequence is
  // not hidden below a title of "0 failed".
  std::size_t sequences = 0, failed_sequences = 0;
  for (const CaseOutcome& c : season.outcomes) {
    // Without event panels the page has no sequences to show, so none are counted and the title
    // gets no addition.
    if (!c.sequence || event_panels.empty()) continue;
    ++sequences;
    if (!c.ok) ++failed_sequences;
  }
  const std::string title_more = sequences == 0
                                     ? std::string()
                                     : "; " + counted(sequences, "sequence", "sequences") + ", " +
                                           std::to_string(failed_sequences) + " failed";
  // The page gets the object rows with their own summary; sequences reach it only through the
  // panels and the title text.
  out.report_html = season_report_html(objects, summary, event_panels, title_more);
  out.ensemble_csv = ensemble_table_csv(summary);
  return out;
}

}  // namespace rainobj
