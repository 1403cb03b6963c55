// The event scores of a season of sequences: sums, scores from the sums, bootstrap intervals,
// quartiles and means of the pair errors, in row order so that the numbers depend on the
// outcomes, bootstrap and seed alone.
#include "events/event_season.h"

#include <algorithm>
#include <cmath>

#include "outputs/output_files.h"
#include "season/csv_text.h"
#include "season/split_mix64.h"

namespace rainobj {

namespace {

// Adds the counts only. Ratios cannot be summed, so scores_from_sums has to follow once the last
// one is added.
void add(EventScores& to, const EventScores& n) {
  to.hits += n.hits;
  to.misses += n.misses;
  to.false_alarms += n.false_alarms;
}

std::optional<double> ratio(std::int64_t num, std::int64_t den) {
  if (den == 0) return std::nullopt;
  return static_cast<double>(num) / static_cast<double>(den);
}

// With 6 hits, 2 misses and 4 false alarms: csi 6 / 12 = 0.5, pod 6 / 8 = 0.75, far 4 / 10 = 0.4.
// A zero denominator leaves the score without a value.
void scores_from_sums(EventScores& s) {
  s.csi = ratio(s.hits, s.hits + s.misses + s.false_alarms);
  s.pod = ratio(s.hits, s.hits + s.misses);
  s.far = ratio(s.false_alarms, s.hits + s.false_alarms);
}

// Draws whole sequences with replacement, so events of one sequence stay together. The stream
// depends on the group's model and lead, with a separator so that different pairs cannot run
// together into one key. The "\x02" stands in a literal of its own because the e of "events" would
// be read as another hex digit.
void bootstrap(EventGroupSummary& g, const std::vector<const SequenceOutcome*>& members,
               int resamples, std::uint64_t seed) {
  if (resamples <= 0 || members.empty()) return;
  // Apart from the object scores' streams, so their intervals stay as they were.
  SplitMix64 random(stream_seed(seed, g.all ? std::string("\x02"
                                                          "events all")
                                            : "\x02"
                                              "events " +
                                                  g.model + '\x1f' + g.lead));
  std::vector<double> csi, pod, far;
  for (int b = 0; b < resamples; ++b) {
    EventScores sums;
    for (std::size_t k = 0; k < members.size(); ++k) {
      // Each resample draws as many sequences as the group has; some come up repeatedly and others
      // not at all.
      add(sums, members[random.below(members.size())]->scores);
    }
    scores_from_sums(sums);
    // A resample in which a score is undefined is left out of that score alone, so the three lists
    // can differ in length.
    if (sums.csi) csi.push_back(*sums.csi);
    if (sums.pod) pod.push_back(*sums.pod);
    if (sums.far) far.push_back(*sums.far);
  }
  // The 2.5% and 97.5% quantiles bound the middle 95% of the resampled scores.
  for (auto [values, interval] : {std::pair{&csi, &g.csi}, {&pod, &g.pod}, {&far, &g.far}}) {
    std::sort(values->begin(), values->end());
    *interval = Interval{quantile(*values, 0.025), quantile(*values, 0.975)};
  }
}

void error_summaries(EventGroupSummary& g, const std::vector<const SequenceOutcome*>& members) {
  for (std::size_t k = 0; k < kEventErrorNames.size(); ++k) {
    std::vector<double> values;
    for (const SequenceOutcome* o : members) {
      for (const EventPair& p : o->pairs) {
        // The index k links the value, its name in kEventErrorNames and its slot in g.errors.
        const double v = event_errors(p)[k];
        if (std::isfinite(v)) values.push_back(v);
      }
    }
    EventErrorSummary& e = g.errors[k];
    // Set before the early exit, so an error with no finite value reports n = 0 and leaves the
    // rest untouched.
    e.quartiles.n = static_cast<std::int64_t>(values.size());
    if (values.empty()) continue;
    // The mean in row order, before the sort.
    double sum = 0.0;
    for (const double v : values) sum += v;
    e.mean = sum / static_cast<double>(values.size());
    std::sort(values.begin(), values.end());
    e.quartiles.q1 = quantile(values, 0.25);
    e.quartiles.median = quantile(values, 0.5);
    e.quartiles.q3 = quantile(values, 0.75);
  }
}

// Missing and non-finite values become an empty CSV field.
std::string number(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? shortest_real(*v) : std::string();
}

}  // namespace

// The order must match kEventErrorNames, since the summaries and the CSV header pair the two by
// position alone.
std::array<double, kEventErrorNames.size()> event_errors(const EventPair& p) {
  return {p.onset_error_h,   p.end_error_h,     p.duration_error_h,    p.peak_time_error_h,
          p.displacement_km, p.speed_error_kmh, p.direction_error_deg, p.volume_ratio};
}

std::vector<EventGroupSummary> summarize_event_season(const std::vector<SequenceOutcome>& outcomes,
                                                      int bootstrap_resamples, std::uint64_t seed) {
  // The season's order of models and leads, from the same keys.
  std::vector<CaseOutcome> keys(outcomes.size());
  // Only the two fields needed for the ordering are filled in; the rest keep their defaults.
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    keys[k].model = outcomes[k].model;
    keys[k].lead = outcomes[k].lead;
  }
  bool numeric = false;
  std::vector<EventGroupSummary> groups;
  // Each model is combined with each lead, and combinations without rows are dropped further down.
  for (const std::string& model : ordered_models(keys)) {
    for (const std::string& lead : ordered_leads(keys, numeric)) {
      EventGroupSummary g;
      g.model = model;
      g.lead = lead;
      groups.push_back(g);
    }
  }
  // The group over all outcomes comes last, with model and lead left empty.
  groups.emplace_back().all = true;
  std::vector<EventGroupSummary> kept;
  for (EventGroupSummary& g : groups) {
    std::vector<const SequenceOutcome*> members;
    std::int64_t rows = 0;
    for (const SequenceOutcome& o : outcomes) {
      if (!g.all && (o.model != g.model || o.lead != g.lead)) continue;
      ++rows;
      // A failed sequence is counted but adds nothing to the scores, intervals or errors.
      if (!o.ok) {
        ++g.failed;
        continue;
      }
      members.push_back(&o);
      add(g.sums, o.scores);
    }
    // A group whose rows all failed is kept, as is the overall group even without outcomes.
    if (rows == 0 && !g.all) continue;  // a model without this lead
    g.sequences = static_cast<std::int64_t>(members.size());
    scores_from_sums(g.sums);
    bootstrap(g, members, bootstrap_resamples, seed);
    error_summaries(g, members);
    kept.push_back(std::move(g));
  }
  return kept;
}

std::string events_summary_csv(const std::vector<EventGroupSummary>& groups) {
  std::string out =
      "group,model,lead,sequences,failed,event_hits,event_misses,event_false_alarms,"
      "event_csi,event_csi_lo,event_csi_hi,event_pod,event_pod_lo,event_pod_hi,"
      "event_far,event_far_lo,event_far_hi";
  // Five columns for each error; the rows below must write the same five in the same order.
  for (const std::string_view name : kEventErrorNames) {
    const std::string n(name);
    out += ',' + n + "_n," + n + "_q1," + n + "_median," + n + "_q3," + n + "_mean";
  }
  out += '\n';
  for (const EventGroupSummary& g : groups) {
    // The overall row leaves the model and lead columns empty.
    out += g.all ? "all,," : "model_lead," + csv_field(g.model) + ',' + csv_field(g.lead);
    out += ',' + std::to_string(g.sequences) + ',' + std::to_string(g.failed) + ',' +
           std::to_string(g.sums.hits) + ',' + std::to_string(g.sums.misses) + ',' +
           std::to_string(g.sums.false_alarms);
    for (const auto& [score, interval] :
         {std::pair{&g.sums.csi, &g.csi}, {&g.sums.pod, &g.pod}, {&g.sums.far, &g.far}}) {
      out += ',' + number(*score) + ',' + number(interval->lo) + ',' + number(interval->hi);
    }
    for (const EventErrorSummary& e : g.errors) {
      out += ',' + std::to_string(e.quartiles.n) + ',' + number(e.quartiles.q1) + ',' +
             number(e.quartiles.median) + ',' + number(e.quartiles.q3) + ',' + number(e.mean);
    }
    out += '\n';
  }
  return out;
}

}  // namespace rainobj
