// Seasons: the same bytes whatever the number of threads or shards, parts that read back
// exactly, refusals of parts that do not make a season, failed cases out of every sum, and the
// sums, intervals and quartiles against values worked out by hand.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "generated_season.h"
#include "outputs/score_table.h"
#include "rainobj/rainobj.h"
#include "sample_generator/sample_generator.h"
#include "season/season_summary.h"
#include "season/text_hash.h"

namespace rainobj {
namespace {

// The ten cases are generated once, on the first call, and shared by the tests as const. A test
// that changes a case works on its own copy, so no test sees another's edits.
const std::vector<SeasonCase>& season() {
  static const std::vector<SeasonCase> kCases = generated_cases(10);
  return kCases;
}

// The seed is fixed at 42 so that runs differing in jobs or shards can be compared byte for byte.
// Tests that don't look at the intervals pass a bootstrap count of 10 or 0.
SeasonOptions options(int jobs, int bootstrap = 200) {
  SeasonOptions o;
  o.jobs = jobs;
  o.bootstrap = bootstrap;
  o.seed = 42;
  return o;
}

// The five outputs are compared one by one, so a failure tells which of them differs.
void expect_same(const SeasonOutputs& x, const SeasonOutputs& y) {
  EXPECT_EQ(x.cases_csv, y.cases_csv);
  EXPECT_EQ(x.pairs_csv, y.pairs_csv);
  EXPECT_EQ(x.summary_csv, y.summary_csv);
  EXPECT_EQ(x.summary_json, y.summary_json);
  EXPECT_EQ(x.report_html, y.report_html);
}

TEST(SeasonRun, TheSameBytesWhateverTheNumberOfThreads) {
  std::vector<SeasonCase> single = season();
  // The reference run has one job and one thread in each case, so nothing in it depends on the
  // order in which threads finish.
  for (SeasonCase& c : single) c.input.threads = 1;
  const SeasonOutputs one = run_season(single, options(1));
  // Sixteen jobs are more than the ten cases, so this also covers jobs that find no case to run.
  for (const int jobs : {2, 5, 16}) {
    SCOPED_TRACE(jobs);
    expect_same(run_season(season(), options(jobs)), one);
  }
  // The cases' own threads from the season's share, alternating with cases of one.
  std::vector<SeasonCase> threaded = season();
  for (std::size_t k = 0; k < threaded.size(); k += 2) threaded[k].input.threads = 4;
  expect_same(run_season(threaded, options(2)), one);
  // Equal bytes would prove little if the tables were almost empty. More than ten lines of pairs
  // shows that there was something to compare.
  EXPECT_GT(std::count(one.pairs_csv.begin(), one.pairs_csv.end(), '\n'), 10);
}

TEST(SeasonRun, ShardsMergeToTheSingleRunBytes) {
  const SeasonOutputs whole = run_season(season(), options(3));
  // With 11 shards and ten cases, shard 10 gets no row, so a part without outcomes has to be
  // written, read back and merged too.
  for (const int shards : {1, 2, 3, 4, 11}) {
    SCOPED_TRACE(shards);
    std::vector<SeasonPart> parts;
    for (int k = shards - 1; k >= 0; --k) {  // any order of the parts
      SeasonOptions o = options(2);
      o.shard = k;
      o.shards = shards;
      const SeasonPart part = run_season_part(season(), o);
      // A case keeps its row number in the whole season, and the row modulo the shard count picks
      // its shard. With 4 shards, shard 1 holds rows 1, 5 and 9.
      for (const CaseOutcome& c : part.outcomes) EXPECT_EQ(c.row % shards, k);
      // Each part goes through its text, as between machines.
      parts.push_back(parse_season_part(season_part_text(part), "part"));
      // Writing the part that was read must give the same text again, so a value lost or rounded
      // on the way shows here and not first in the merged tables.
      EXPECT_EQ(season_part_text(parts.back()), season_part_text(part));
    }
    expect_same(season_outputs(merge_season_parts(std::move(parts))), whole);
  }
}

// Shard 0 holds rows 0, 2, 4, 6 and 8, and shard 1 the odd ones, the failing row 3 among them.
// Both take the same seed and bootstrap count, since parts that differ in either are refused.
std::vector<SeasonPart> two_parts() {
  std::vector<SeasonPart> parts;
  for (int k = 0; k < 2; ++k) {
    SeasonOptions o = options(2, 10);
    o.shard = k;
    o.shards = 2;
    parts.push_back(run_season_part(season(), o));
  }
  return parts;
}

TEST(SeasonRun, PartsThatDoNotMakeOneSeasonAreRefused) {
  const std::vector<SeasonPart> good = two_parts();
  // The parts are taken by value, because the merge consumes them and `good` is used again by
  // later calls. An exception of another type is not caught here and fails the test.
  const auto refused = [](std::vector<SeasonPart> parts, const std::string& message) {
    try {
      merge_season_parts(std::move(parts));
      ADD_FAILURE() << "merged: " << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  };
  // Shards count from 0, so 1/2 is the second of two.
  refused({good[0]}, "shard 1/2 is missing (season-part-1-of-2.txt, written by --shard 1/2)");
  refused({good[0], good[1], good[1]}, "shard 1/2 is given twice");
  std::vector<SeasonPart> other_seed = good;
  // Only the second part's seed changes, from 42 to 43. The cases and results still agree, so the
  // refusal comes from the seed alone.
  other_seed[1].seed = 43;
  refused(other_seed,
          "the parts come from different seasons or settings (cases, shard count, bootstrap, "
          "seed or the table of cases differ)");
  std::vector<SeasonCase> renamed = season();
  // Row 0 belongs to shard 0, so the part of shard 1 made below doesn't hold the renamed case. The
  // mismatch can be found only if each part carries something that stands for the whole table of
  // cases.
  renamed[0].name = "renamed";
  SeasonOptions o = options(2, 10);
  o.shard = 1;
  o.shards = 2;
  refused({good[0], run_season_part(renamed, o)},
          "the parts come from different seasons or settings (cases, shard count, bootstrap, "
          "seed or the table of cases differ)");
  refused({}, "no part given");
  EXPECT_THROW(season_outputs(good[0]), std::invalid_argument);  // a part is not a season
}

// A part text with a fresh checksum, as a part whose writer made the change would be.
std::string resealed(const std::string& text) {
  // The hash covers what comes before the last checksum line. A text without such a line, like the
  // one whose ending is replaced by "end,99" below, gives npos here, so it is kept whole and gets
  // a new checksum line.
  const std::string content = text.substr(0, text.rfind("checksum,"));
  TextHash hash;
  hash.add_bytes(content);
  return content + "checksum," + hash.hex() + "\n";
}

// Replaces the first occurrence only. If `from` is missing, the test is marked as failed and the
// text comes back unchanged, where calling replace with npos would throw.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(SeasonRun, CutAlteredOrOutOfRangePartTextIsRefused) {
  const std::string text = season_part_text(two_parts()[0]);
  // The last count of the first case, as an edit by hand would change it.
  const std::size_t case_end = text.find('\n', text.find("\ncase,") + 1);
  // The field starts just behind the last comma of the case line. The offset holds in `edited`
  // too, since the two texts agree up to that point.
  const std::size_t last_field = text.rfind(',', case_end) + 1;
  std::string edited = text;
  // The new value is six characters long, and the last entry of the table below relies on that
  // when it replaces six characters with "-1".
  edited.replace(last_field, case_end - last_field, "999999");
  const std::size_t end = text.rfind("end,");
  // The entries also fix the order of the checks. The foreign text and the older version are named
  // as such although their checksums are missing or no longer match, so the first line is read
  // before the checksum. The resealed texts pass the checksum and reach the range checks. The
  // entries are built in order: the one that uses `edited` as it is copies it before the last one
  // changes it.
  const struct {
    std::string text;
    std::string message;
  } kCases[] = {
      {text.substr(0, end), "p.txt: cut off (no checksum line)"},
      {text.substr(0, text.rfind("checksum,")), "p.txt: cut off (no checksum line)"},
      {"not a part\n", "p.txt: not a part of a season (rainobj-season part)"},
      {edited,
       "p.txt: its content does not match its checksum (the part was changed or "
       "damaged); rerun its shard"},
      {replaced(text, "rainobj-season part,2\n", "rainobj-season part,1\n"),
       "p.txt: part written by an older rainobj-season; rerun the shards"},
      {resealed(replaced(text, text.substr(end), "end,99\n")),
       "p.txt line " + std::to_string(std::count(text.begin(), text.begin() + end, '\n') + 1) +
           ": the end line counts 99 cases, the part holds 5"},
      // Counts are checked before anything is sized by them.
      {resealed(replaced(text, "\nbootstrap,10\n", "\nbootstrap,2000000000\n")),
       "p.txt line 5: the bootstrap count 2000000000 lies outside 0..1000000"},
      {resealed(replaced(text, "\nshard,0,2\n", "\nshard,5,2\n")),
       "p.txt line 4: the shard 5 lies outside 0..1"},
      {resealed(replaced(text, "\nshard,0,2\n", "\nshard,0,0\n")),
       "p.txt line 4: the shard count 0 lies outside 1..2147483647"},
      {resealed(edited.replace(last_field, 6, "-1")),
       "p.txt line 7: fcst_matched -1 lies outside 0..2147483647"},
  };
  for (const auto& c : kCases) {
    try {
      parse_season_part(c.text, "p.txt");
      ADD_FAILURE() << "read: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// A part of a season at thresholds: each case line has its threshold line behind it, checked
// as the rest.
TEST(SeasonRun, ThresholdLinesOfAPartAreChecked) {
  std::vector<SeasonCase> cases = generated_cases(4);
  // Two thresholds a case put threshold lines into the part. The fractional form p90 is set beside
  // the plain 30, whose line is the one altered below.
  for (SeasonCase& c : cases) ASSERT_EQ(set_case_option(c.input, "threshold", "30,p90"), "");
  SeasonOptions o = options(1, 10);
  o.shards = 2;
  const std::string text = season_part_text(run_season_part(cases, o));
  const std::size_t first = text.find("\nthreshold,0,30,30,30\n");
  ASSERT_NE(first, std::string::npos);
  const std::string line_of_first =
      std::to_string(std::count(text.begin(), text.begin() + first + 1, '\n') + 1);
  // Each text is resealed, so the refusal comes from the threshold line and not from the checksum.
  // The word "match" is a value the fcst-threshold setting takes, yet it is refused in this field.
  // A doubled line is reported at the second copy, one line further down, and a line for row 2
  // behind the case of row 0 is refused where it stands.
  const struct {
    std::string text;
    std::string message;
  } kCases[] = {
      {resealed(replaced(text, "\nthreshold,0,30,30,30\n", "\nthreshold,0,x,30,30\n")),
       "p.txt line " + line_of_first + ": not a threshold: 'x'"},
      {resealed(replaced(text, "\nthreshold,0,30,30,30\n", "\nthreshold,0,match,30,30\n")),
       "p.txt line " + line_of_first + ": not a threshold: 'match'"},
      {resealed(replaced(text, "\nthreshold,0,30,30,30\n",
                         "\nthreshold,0,30,30,30\nthreshold,0,30,30,30\n")),
       "p.txt line " + std::to_string(std::stoi(line_of_first) + 1) +
           ": a threshold line not behind its case"},
      {resealed(replaced(text, "\nthreshold,0,30,30,30\n", "\nthreshold,2,30,30,30\n")),
       "p.txt line " + line_of_first + ": a threshold line not behind its case"},
  };
  for (const auto& c : kCases) {
    try {
      parse_season_part(c.text, "p.txt");
      ADD_FAILURE() << "read: " << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// The address space this process may still take, lowered for a scope: an allocation sized by
// a corrupt count fails at once instead of taking the machine's memory. Not under sanitizers,
// which reserve far more address space than they use.
class AddressSpaceLimit {
 public:
  explicit AddressSpaceLimit(rlim_t extra_bytes) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ::getrlimit(RLIMIT_AS, &saved_);
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without privileges.
    rlimit lowered = saved_;
    // The limit is what the process uses now plus the extra bytes, capped at the hard limit, as a
    // soft limit above it would be rejected.
    lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_max, address_space_in_use() + extra_bytes);
    active_ = ::setrlimit(RLIMIT_AS, &lowered) == 0;
#else
    (void)extra_bytes;
#endif
  }
  ~AddressSpaceLimit() {
    if (active_) ::setrlimit(RLIMIT_AS, &saved_);
  }

 private:
  // The first number in /proc/self/statm is the size of the process's address space in pages. With
  // 4096-byte pages, 50000 pages are 204800000 bytes.
  static rlim_t address_space_in_use() {
    std::ifstream status("/proc/self/statm");
    rlim_t pages = 0;
    status >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
  }
  rlimit saved_{};
  // Stays false under the sanitizers or when setrlimit fails, and the destructor then leaves the
  // limits alone.
  bool active_ = false;
};

TEST(SeasonRun, AShardCountClaimedByAPartSizesNothing) {
  SeasonPart claimed = two_parts()[0];
  // Two billion still fits the range the parser accepts for a shard count, so the part reads back
  // and the claim reaches the merge.
  claimed.shards = 2000000000;
  const SeasonPart read = parse_season_part(season_part_text(claimed), "p.txt");
  // Set after the parsing, so that it bounds the merge. The extra room is 536870912 bytes, while a
  // table of even one byte a shard would take 2000000000. Such an allocation would throw
  // std::bad_alloc, which the catch below doesn't take, and the test would fail.
  const AddressSpaceLimit limit(std::size_t{512} << 20);
  try {
    merge_season_parts({read});
    ADD_FAILURE() << "merged";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()),
              "shard 1/2000000000 is missing (season-part-1-of-2000000000.txt, written by "
              "--shard 1/2000000000)");
  }
}

// Each setting a case can be given, as the table or the command line would give it: a season
// run with any of them changed is another season, so its parts do not merge with this one's.
TEST(SeasonRun, EverySettingOfACaseChangesTheFingerprint) {
  // Each value has to differ from what the base case holds for that option, or the fingerprint
  // would rightly stay the same and the check below would fail.
  const std::map<std::string, std::string, std::less<>> kValues = {
      {"obs", "o.nc"},  // the same name as a station file instead of a grid
      {"fcst", "f.nc"},          {"stations", "other.dat"},
      {"threshold", "25"},       {"missing", "9999"},
      {"merge-rate-obs", "0.5"}, {"merge-rate-fcst", "0.5"},
      {"min-rate", "0.5"},       {"radius", "1"},
      {"fcst-grid", "g.nc"},     {"obs-grid", "p.nc"},
      {"fcst-var", "tp"},        {"obs-var", "tp"},
      {"fcst-time", "1"},        {"obs-time", "1"},
      {"fcst-step", "12"},       {"obs-step", "12"},
      {"fcst-accum", "0-12"},    {"obs-accum", "0-12"},
      {"fcst-scale", "1000"},    {"obs-scale", "1000"},
      {"interp", "nearest"},     {"forecast-grid-code", "2"},
      {"max-input-size", "1M"},  {"matcher", "single-stage"},
      {"fss-radius", "1"},       {"fcst-threshold", "match"},
  };
  SeasonCase base;
  base.name = "d1";
  for (const auto& [name, value] :
       {std::pair{"obs-grid", "o.nc"}, {"fcst-grid", "f.nc"}, {"stations", "s.dat"}}) {
    ASSERT_EQ(set_case_option(base.input, name, value), "");
  }
  // The files do not exist: each case fails at once, which leaves its fingerprint as it is.
  const std::string fingerprint = run_season_part({base}, options(1, 0)).fingerprint;
  // How a case is run, not what it computes: parts run with other threads still merge.
  SeasonCase threaded = base;
  ASSERT_EQ(set_case_option(threaded.input, "threads", "3"), "");
  EXPECT_EQ(run_season_part({threaded}, options(1, 0)).fingerprint, fingerprint);
  // The loop walks the program's own list of options, not the map above, so an option added there
  // without a value here fails the test until someone has thought about its place in the
  // fingerprint.
  for (const CaseOption& option : case_options()) {
    if (option.name == "threads") continue;
    const auto value = kValues.find(option.name);
    if (value == kValues.end()) {
      ADD_FAILURE() << "--" << option.name
                    << " has no value here: put it in the fingerprint "
                       "of a season and here";
      continue;
    }
    // Each change starts from a fresh copy of the base, so a new fingerprint is due to this one
    // option.
    SeasonCase changed = base;
    ASSERT_EQ(set_case_option(changed.input, option.name, value->second), "") << option.name;
    EXPECT_NE(run_season_part({changed}, options(1, 0)).fingerprint, fingerprint) << option.name;
  }
}

TEST(SeasonRun, AFailedCaseIsRecordedAndLeftOutOfEverySum) {
  const SeasonPart part = run_season_part(season(), options(4));
  ASSERT_EQ(part.outcomes.size(), 10u);
  const CaseOutcome& failed = part.outcomes[3];
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message, "cannot open no/such/obs.000: No such file or directory");
  const SeasonSummary summary = summarize_season(part);
  EXPECT_EQ(summary.failed, 1);
  ScoreCounts expected;
  std::int64_t pairs = 0;
  for (const CaseOutcome& c : part.outcomes) {
    if (!c.ok) continue;
    // The counts are added up through the columns' member pointers, so a count added to the
    // columns is checked here without a change. Columns with a null pointer have no count to add
    // and are skipped.
    for (const ScoreColumn& column : score_columns()) {
      if (column.count != nullptr) expected.*column.count += c.scores.counts.*column.count;
    }
    pairs += static_cast<std::int64_t>(c.pairs.size());
  }
  const GroupSummary& all = summary.groups.back();
  ASSERT_TRUE(all.all);
  // The group's case count leaves out the failed one, which is counted apart: 9 and 1 make the
  // season's ten.
  EXPECT_EQ(all.cases, 9);
  EXPECT_EQ(all.failed, 1);
  for (const ScoreColumn& column : score_columns()) {
    if (column.count == nullptr) continue;
    EXPECT_EQ(all.sums.*column.count, expected.*column.count) << column.name;
  }
  EXPECT_EQ(all.distributions[0].n, pairs);  // every pair has a displacement
  // Guards against sums that agree because they are all zero.
  EXPECT_GT(expected.a, 0);

  const SeasonOutputs out = season_outputs(part);
  // The name holds a comma and quotes, so its field is quoted and the inner quotes are doubled.
  // The score fields behind the message start out empty, not zero.
  EXPECT_NE(out.cases_csv.find("\"case 3, \"\"q\"\"\",regional,12,failed,cannot open "
                               "no/such/obs.000: No such file or directory,,,"),
            std::string::npos);
  EXPECT_EQ(out.pairs_csv.find("\"case 3,"), std::string::npos);
  EXPECT_NE(out.report_html.find("Failed cases"), std::string::npos);
}

TEST(SeasonRun, AForecastGridThatCoversNoStationFailsItsCase) {
  // Rows 0 to 2 leave out row 3, which fails for another reason, so the one failure counted at the
  // end is that of the case changed here.
  std::vector<SeasonCase> cases(season().begin(), season().begin() + 3);
  Grid elsewhere;  // the southern Atlantic, far from every station
  elsewhere.lon = {-30.0, -20.0};
  elsewhere.lat = {-40.0, -30.0};
  elsewhere.values = {80.0f, 80.0f, 80.0f, 80.0f};
  elsewhere.name = "elsewhere.nc";
  cases[1].input.forecast = StationSource::grid(elsewhere, GridOptions{});
  const SeasonPart part = run_season_part(cases, options(2, 0));
  EXPECT_TRUE(part.outcomes[0].ok);
  EXPECT_FALSE(part.outcomes[1].ok);
  // Only the first 25 characters are compared: the grid's name and the start of the reason.
  EXPECT_EQ(part.outcomes[1].message.substr(0, 25), "elsewhere.nc: none of the");
  EXPECT_EQ(summarize_season(part).groups.back().failed, 1);
}

TEST(SeasonRun, GroupsByModelThenLeadInNumberOrder) {
  const SeasonSummary summary = summarize_season(run_season_part(season(), options(4, 0)));
  std::vector<std::string> keys;
  for (const GroupSummary& g : summary.groups)
    keys.push_back(g.all ? "all" : g.model + "/" + g.lead);
  // The group over all cases comes last, which the other tests rely on when they take
  // groups.back().
  EXPECT_EQ(keys, (std::vector<std::string>{"global/12", "global/36", "regional/12", "regional/36",
                                            "all"}));
  // No resampling: no intervals.
  for (const GroupSummary& g : summary.groups) {
    for (const Interval& i : g.intervals) EXPECT_FALSE(i.lo || i.hi);
  }
}

// Cases given by their counts alone, as a part read back holds them.
SeasonPart counted_season(const std::vector<ScoreCounts>& counts, int bootstrap,
                          std::uint64_t seed) {
  // Skips the run and fills in just what the summary needs, so a test can choose counts whose
  // scores are easy to work out. The total equals the number of outcomes, so the part stands for a
  // whole season, and the rows follow the order of `counts`.
  SeasonPart part;
  part.total_cases = static_cast<std::int64_t>(counts.size());
  part.bootstrap = bootstrap;
  part.seed = seed;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    CaseOutcome c;
    c.row = static_cast<std::int64_t>(i);
    c.name = "c" + std::to_string(i);
    c.ok = true;
    c.scores.counts = counts[i];
    c.scores.scores = scores_from(counts[i]);
    part.outcomes.push_back(c);
  }
  return part;
}

TEST(SeasonSums, ScoresFromTheSumsNotTheMeanOfCases) {
  // TS is a / (a + b + c), so d plays no part in it: 1 / 1 for the first case and 1 / 4 for the
  // second.
  ScoreCounts x, y;
  x.a = 1, x.b = 0, x.c = 0, x.d = 9;  // TS 1
  y.a = 1, y.b = 2, y.c = 1, y.d = 6;  // TS 0.25
  const GroupSummary all = summarize_season(counted_season({x, y}, 0, 1)).groups.back();
  EXPECT_EQ(all.sums.a, 2);
  EXPECT_EQ(all.sums.d, 15);
  EXPECT_DOUBLE_EQ(*all.scores.ts, 0.4);  // 2 / 5, not (1 + 0.25) / 2
}

TEST(SeasonSums, BootstrapIntervalsAreFixedBySeed) {
  std::vector<ScoreCounts> counts;
  for (int i = 0; i < 12; ++i) {
    ScoreCounts n;
    // In each case a + b + c is 15, so the case's TS is i / 15 and runs from 0 to 11 / 15. This
    // spread makes the resamples differ, which the strict comparisons below need. Over the twelve
    // cases TS is 66 / 180, about 0.367.
    n.a = i, n.b = 12 - i, n.c = 3, n.d = 40;
    n.hits = i % 3, n.misses = 1, n.false_alarms = i % 2;
    counts.push_back(n);
  }
  const GroupSummary first = summarize_season(counted_season(counts, 300, 5)).groups.back();
  const GroupSummary again = summarize_season(counted_season(counts, 300, 5)).groups.back();
  const GroupSummary other = summarize_season(counted_season(counts, 300, 6)).groups.back();
  EXPECT_EQ(*first.intervals[0].lo, *again.intervals[0].lo);
  EXPECT_EQ(*first.intervals[0].hi, *again.intervals[0].hi);
  // A different lower end shows that the seed really reaches the resampling; a generator that
  // ignored it would pass the two checks above.
  EXPECT_NE(*first.intervals[0].lo, *other.intervals[0].lo);
  EXPECT_LT(*first.intervals[0].lo, *first.scores.ts);
  EXPECT_GT(*first.intervals[0].hi, *first.scores.ts);

  // One case: every resample is that case, so the interval is the score itself.
  const GroupSummary single = summarize_season(counted_season({counts[5]}, 50, 1)).groups.back();
  EXPECT_DOUBLE_EQ(*single.intervals[0].lo, *single.scores.ts);
  EXPECT_DOUBLE_EQ(*single.intervals[0].hi, *single.scores.ts);
}

TEST(SeasonSums, QuantilesInterpolateBetweenOrderStatistics) {
  const std::vector<double> v = {1.0, 2.0, 3.0, 4.0};
  // The position is q * (n - 1), counted from 0. For 0.25 and four values it is 0.75, so the
  // result lies three quarters of the way from 1 to 2. For 0.75 it is 2.25, a quarter of the way
  // from 3 to 4.
  EXPECT_DOUBLE_EQ(*quantile(v, 0.25), 1.75);
  EXPECT_DOUBLE_EQ(*quantile(v, 0.5), 2.5);
  EXPECT_DOUBLE_EQ(*quantile(v, 0.75), 3.25);
  // One value is its own quantile at any q, as there is no neighbour to interpolate towards. An
  // empty list has no quantile, so the result holds no value.
  EXPECT_DOUBLE_EQ(*quantile({7.0}, 0.975), 7.0);
  EXPECT_FALSE(quantile({}, 0.5));
}

}  // namespace
}  // namespace rainobj
