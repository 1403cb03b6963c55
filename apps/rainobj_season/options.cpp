// Option parsing for rainobj-season. Every value is checked here, before any file is opened.
#include "rainobj_season/options.h"

#include <charconv>
#include <optional>

#include "command_line/basemap_option.h"
#include "command_line/command_line.h"

namespace rainobj::season {

namespace {

using command_line::in_quotes;

// Takes the text only when all of it is one number. std::from_chars stops at the first character
// it cannot use, so "4x" leaves end short of the text's end and gives nothing, as do an empty
// text, a leading space or plus sign, and a number too large for T. With an unsigned T a minus
// sign is refused too, not wrapped round.
template <typename T>
std::optional<T> whole_number(std::string_view text) {
  T v{};
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || err != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Answers with a fresh command that carries only the refusal; whatever the caller had gathered in
// its own command is dropped.
SeasonCommand refuse(std::string error) {
  return command_line::refused<SeasonCommand>(std::move(error));
}

// The names in these two lists must each have a branch in set_program_option: a name without one
// falls through to its final return and counts as accepted, with nothing stored. Which list holds
// a name decides whether the option takes a value.
constexpr std::string_view kFlags[] = {"merge", "keep-cases", "quiet"};
constexpr std::string_view kValued[] = {"out",       "jobs",       "shard",        "bootstrap",
                                        "seed",      "basemap",    "fcst-members", "members",
                                        "link-rate", "time-window"};

bool one_of(std::string_view name, std::span<const std::string_view> names) {
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// Sets a program option; an error text, empty when accepted.
std::string set_program_option(SeasonCommand& c, std::string_view name, std::string_view value) {
  if (name == "merge") {
    c.action = SeasonCommand::Action::kMerge;
  } else if (name == "keep-cases") {
    c.keep_cases = true;
  } else if (name == "quiet") {
    c.quiet = true;
  } else if (name == "basemap") {
    c.basemap_given = true;
    return command_line::set_basemap(c.basemap, value);
  } else if (name == "fcst-members") {
    // The pattern is tried with member 0 only to see that it can be filled in. The name made is
    // thrown away and the pattern itself kept, since the numbers come from --members, which may
    // stand later on the line.
    if (!member_file_name(value, 0)) {
      return "needs a file name with {member} or {member:0N}: " + in_quotes(value);
    }
    c.members.pattern = std::string(value);
  } else if (name == "members") {
    // Parsed here only as a check; the text is what is stored. A list that yields no members is
    // refused.
    if (parse_member_list(value).empty()) {
      return "needs a list of members (0-50, 0,2,5): " + in_quotes(value);
    }
    c.members.members = std::string(value);
  } else if (name == "out") {
    // An empty output_dir later means that --out was not given, so an empty value has to be
    // refused here with its own message.
    if (value.empty()) return "needs a folder name";
    c.output_dir = std::filesystem::path(std::string(value));
  } else if (name == "jobs") {
    const std::optional<int> jobs = whole_number<int>(value);
    if (!jobs || *jobs < 1) return "needs a whole number of 1 or more: " + in_quotes(value);
    c.options.jobs = *jobs;
  } else if (name == "shard") {
    // Split at the first slash: "2/8" gives K = 2 and N = 8. Without a slash both stay empty, and
    // "1/2/3" is refused because "2/3" is no whole number.
    const std::size_t slash = value.find('/');
    const std::optional<int> k =
        slash == std::string_view::npos ? std::nullopt : whole_number<int>(value.substr(0, slash));
    const std::optional<int> n =
        slash == std::string_view::npos ? std::nullopt : whole_number<int>(value.substr(slash + 1));
    // Both numbers must be present before either is read, so the order of these tests matters.
    // "7/8" is the last shard of eight; "8/8" is refused because K counts from 0.
    if (!k || !n || *n < 1 || *k < 0 || *k >= *n) {
      return "needs K/N with N >= 1 and K from 0 to N-1: " + in_quotes(value);
    }
    c.options.shard = *k;
    c.options.shards = *n;
    // Kept apart from the numbers because 0/1 is a valid shard too: it runs every case yet still
    // writes a part instead of the season's files.
    c.sharded = true;
  } else if (name == "bootstrap") {
    const std::optional<int> b = whole_number<int>(value);
    if (!b || *b < 0 || *b > kMaxBootstrap) {
      return "needs a whole number from 0 to " + std::to_string(kMaxBootstrap) + ": " +
             in_quotes(value);
    }
    c.options.bootstrap = *b;
  } else if (name == "seed") {
    const std::optional<std::uint64_t> seed = whole_number<std::uint64_t>(value);
    if (!seed) return "needs a whole number from 0 to 18446744073709551615: " + in_quotes(value);
    c.options.seed = *seed;
  } else if (name == "link-rate") {
    const std::optional<float> rate = parse_real(value);
    // Written as the negation of the accepted range, so that a NaN, for which every comparison is
    // false, is refused as well. The time window below is tested the same way.
    if (!rate || !(*rate > 0.0f && *rate <= 1.0f)) return "must lie in (0, 1]: " + in_quotes(value);
    c.link_rate = *rate;
  } else if (name == "time-window") {
    const std::optional<float> hours = parse_real(value);
    if (!hours || !(*hours >= 0.0f)) return "must be 0 or more hours: " + in_quotes(value);
    c.time_window_h = *hours;
  }
  // An empty text means accepted, so each refusal above must return a text that is not empty.
  return {};
}

// A season takes rainobj's fixed file names for "no default" (an empty cell never means
// ./12072208.000), so one typed as --obs, --fcst or --stations is kept as ./NAME: given.
void keep_fixed_name_given(CaseInput& defaults, std::string_view name) {
  // A default-made CaseInput holds the fixed file names to compare with.
  const CaseInput fixed;
  // Paths compare element by element, so "./12072208.000" differs from "12072208.000" though both
  // name the same file. That difference alone marks the name as given.
  const auto typed = [](const std::filesystem::path& path) { return "." / path; };
  // Only the option just set is looked at, so typing --fcst leaves an untouched observed default
  // as it was. The source must be a file before its path is asked for.
  if (name == "obs" && defaults.observed.is_file() &&
      defaults.observed.path() == fixed.observed.path()) {
    defaults.observed = StationSource::file(typed(fixed.observed.path()));
  } else if (name == "fcst" && defaults.forecast.is_file() &&
             defaults.forecast.path() == fixed.forecast.path()) {
    defaults.forecast = StationSource::file(typed(fixed.forecast.path()));
  } else if (name == "stations" && defaults.station_list.is_file() &&
             defaults.station_list.path() == fixed.station_list.path()) {
    defaults.station_list = StationListSource::file(typed(fixed.station_list.path()));
  }
}

}  // namespace

// Works in two passes. While the line is read, the handlers below store each value in c and note
// what was given; only then are the rules between options checked, because options may come in any
// order.
SeasonCommand parse_command_line(std::span<const std::string_view> args) {
  SeasonCommand c;
  bool any_setting = false;
  std::vector<std::string_view> given;  // program options given, for the checks of --merge
  std::vector<std::filesystem::path> positional;
  const command_line::Grammar grammar{
      [&](std::string_view name) -> std::optional<command_line::Option> {
        // Program options are looked up before case settings, so a name found in both would be
        // taken as the program's.
        const bool flag = one_of(name, kFlags);
        if (flag || one_of(name, kValued)) {
          return command_line::Option{!flag, [&c, &given, name](std::string_view value) {
                                        given.push_back(name);
                                        return set_program_option(c, name, value);
                                      }};
        }
        if (!command_line::is_case_setting(name)) return std::nullopt;
        return command_line::Option{true, [&c, &any_setting, name](std::string_view value) {
                                      any_setting = true;
                                      // The fixed-name step runs only after the value was
                                      // accepted, as it inspects the path that set_case_option has
                                      // just stored in the defaults.
                                      std::string error = set_case_option(c.defaults, name, value);
                                      if (error.empty()) keep_fixed_name_given(c.defaults, name);
                                      return error;
                                    }};
      },
      command_line::file_names(positional)};
  const command_line::Reading reading = command_line::read_command_line(args, grammar);
  if (!reading.error.empty()) return refuse(reading.error);
  // Answered before the checks for a table and --out, so that --help alone is not refused. With
  // both options on the line, help wins.
  if (reading.help || reading.version) {
    c.action = reading.help ? SeasonCommand::Action::kHelp : SeasonCommand::Action::kVersion;
    return c;
  }
  // The table first: it is what a bare "rainobj-season" lacks most.
  if (c.action != SeasonCommand::Action::kMerge && positional.empty()) {
    return refuse("needs the table of cases (CASES.csv)");
  }
  if (c.output_dir.empty()) return refuse("--out DIR is needed");
  // A merge returns from inside this block, so the checks after it apply only to a season that is
  // run.
  if (c.action == SeasonCommand::Action::kMerge) {
    // A merged season is exactly what its parts say: their settings, bootstrap and seed.
    for (const std::string_view name : given) {
      // A list of what is allowed, so a new program option is refused with --merge until it is
      // named here.
      if (name != "merge" && name != "out" && name != "quiet") {
        return refuse("--" + std::string(name) + " does not go with --merge (the parts hold it)");
      }
    }
    if (any_setting) return refuse("case settings do not go with --merge (the parts hold them)");
    if (positional.empty()) return refuse("--merge needs the part files");
    c.parts = std::move(positional);
    return c;
  }
  // True when exactly one of the two is empty. Both empty means no ensemble by default, both
  // filled a complete one; otherwise the message names the option that is missing.
  if (c.members.pattern.empty() != c.members.members.empty()) {
    return refuse(c.members.pattern.empty() ? "--members needs --fcst-members"
                                            : "--fcst-members needs --members");
  }
  if (c.basemap_given && !c.keep_cases) {
    return refuse("--basemap needs --keep-cases (only the cases' maps have a basemap)");
  }
  if (positional.size() != 1) {
    return refuse(positional.empty() ? "needs the table of cases (CASES.csv)"
                                     : "one table of cases only, got " +
                                           in_quotes(positional[1].string()) + " too");
  }
  // The settings are checked together here, once all are in place, since a later option can still
  // change them. These are the defaults only; the table's own cells are not read yet.
  if (const std::string error = settings_error(c.defaults.settings); !error.empty()) {
    return refuse(error);
  }
  c.cases_csv = std::move(positional.front());
  return c;
}

// main.cpp calls this both for the check that no output is an input and for the writing itself, so
// the two agree on the name. Shard 2 of 8 gives "season-part-2-of-8.txt".
std::string part_file_name(int shard, int shards) {
  return "season-part-" + std::to_string(shard) + "-of-" + std::to_string(shards) + ".txt";
}

// The defaults quoted in this text are typed by hand: 0.3 for --link-rate and 3 for --time-window
// repeat the initial values in SeasonCommand and must change with them.
std::string usage_text() {
  std::string out =
      R"(usage: rainobj-season CASES.csv --out DIR [OPTION...]
       rainobj-season CASES.csv --out DIR --shard K/N [OPTION...]
       rainobj-season --merge PART... --out DIR
Verifies every case of CASES.csv (one row per case: case, obs, fcst, optional stations, model,
lead and any setting below as a column, with underscores: merge_rate_obs; an empty cell takes
the command line's value; file names relative to the CSV's folder) and writes into DIR:
cases.csv, pairs.csv, summary.csv, summary.json and report.html. A threshold list (a quoted
cell "10,25,50" or --threshold 10,25,50), a percentile or a forecast threshold runs each case
at each threshold: the tables then have threshold columns, the summary a row per threshold.
A row with fcst_members (a pattern: ens/m{member:02}.036) and members (0-50) is an ensemble:
its members are verified and the summary gains the ensemble's scores, ensemble.csv its tables;
fcst_grid with fcst_member all takes the members of that grid file (members chooses some).
A row with sequence (a SEQUENCE.csv of rainobj-events) in place of obs and fcst is verified as
rain events: its scores go to events_summary.csv, cases.csv gains a kind column.

Season:
  --out DIR                 output folder, created if missing
  --jobs N                  cases run at once (default: the number of cores)
  --shard K/N               run the cases whose row r (from 0) has r mod N = K and write
                            DIR/season-part-K-of-N.txt instead of the season's files
  --merge PART...           put the parts of all N shards together into the season's files
  --bootstrap N             resamples of the cases for the 95 % intervals (1000; 0: none)
  --seed N                  seed of the resampling (1)
  --link-rate R             sequence rows: the coverage rate that links objects of
                            consecutive times into one event (0.3)
  --time-window H           sequence rows: the most hours an observed and a forecast event
                            may be apart and still pair (3)
  --keep-cases              also write each case's object files, pairs.csv, pairs.json,
                            case.csv and map.svg under DIR/cases/CASE/ (the object
                            files of a list in CASE/threshold-T/); an ensemble case:
                            CASE/member-NN/, members.csv, ensemble.csv,
                            object-prob.csv and map.svg
)" + command_line::basemap_help("the cases' maps", "") +
      R"(  --fcst-members PATTERN    every case an ensemble (unless its row names its own): the
                            members' station files, {member} or {member:02} the number
  --members LIST            the members of --fcst-members: 0-50, 0,2,5
  --quiet                   no progress line and no closing line on standard error (a
                            failed case is still told)

Information:
  -h, --help                show this text
  --version                 show the version

Case settings, the defaults of every case:
)";
  out += case_options_help();
  // Status 1 does not mean that nothing was written: when only cases fail, the season's files or
  // the part are written first, and finish in main.cpp then returns 1.
  out += R"(
Options take their value as "--name VALUE" or "--name=VALUE". Exit status: 0 every case done,
1 a case failed (recorded in cases.csv, left out of the sums) or an output failed, 2 a bad
command line, table of cases or part (nothing written).
)";
  return out;
}

}  // namespace rainobj::season
