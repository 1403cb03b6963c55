// Option parsing for rainobj-verify. Every value is checked here, so a bad command line is
// refused before the run opens, creates or replaces any file.
#include "rainobj_verify/options.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>

#include "command_line/basemap_option.h"
#include "command_line/command_line.h"
#include "command_line/program_voice.h"
#include "grids/grid_selection.h"

namespace rainobj::verify {

namespace {

using Setter = std::function<std::string(std::string_view value, VerifyOptions& options)>;

// The program's own options; the settings of the case come from the library's table.
struct OptionEntry {
  std::string_view name;  // without the leading "--"
  // When false the option is a bare flag, and its setter ignores the value it is handed.
  bool takes_value;
  Setter set;  // returns an error text, empty when the value is accepted
};

using command_line::in_quotes;

// Builds the setter shared by the options that only store a file name; the pointer to member says
// which field it fills. An empty value is refused, while "-" is stored like any other path and
// gets its meaning as standard output later. A second call overwrites the first.
Setter output_setter(std::optional<std::filesystem::path> VerifyOptions::*field) {
  return [field](std::string_view value, VerifyOptions& options) -> std::string {
    if (value.empty()) return "needs a file name";
    options.*field = std::filesystem::path(std::string(value));
    return {};
  };
}

// find_option searches this table by name and hands out closures that refer to the setters in it,
// so the table has to live as long as the program. A setter sees only its own value; rules between
// options wait until all are read, because options may come in any order.
const OptionEntry kOptions[] = {
    {"out", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       if (value.empty()) return "needs a file name";
       options.output_dir = std::filesystem::path(std::string(value));
       return {};
     }},
    {"utf8", false,
     [](std::string_view, VerifyOptions& options) -> std::string {
       options.utf8_captions = true;
       return {};
     }},
    {"no-report", false,
     [](std::string_view, VerifyOptions& options) -> std::string {
       options.no_report = true;
       return {};
     }},
    {"csv", true, output_setter(&VerifyOptions::csv_file)},
    {"json", true, output_setter(&VerifyOptions::json_file)},
    {"svg", true, output_setter(&VerifyOptions::svg_file)},
    {"case-csv", true, output_setter(&VerifyOptions::case_csv_file)},
    {"write-fcst", true, output_setter(&VerifyOptions::write_fcst_file)},
    {"write-obs", true, output_setter(&VerifyOptions::write_obs_file)},
    {"basemap", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       // The basemap holds a setting even when none was given, so this flag records that the
       // option was used. parse_command_line needs it to refuse --basemap without --svg.
       options.basemap_given = true;
       return command_line::set_basemap(options.basemap, value);
     }},
    {"fcst-member", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       if (value.empty()) return "needs a file name";
       // "all": the members of the --fcst-grid file (a file called all is ./all).
       if (value == "all") {
         // Only a flag is set here: whether a --fcst-grid file was given, and whether member files
         // were named as well, is known only once every option is read.
         options.grid_members = true;
         return {};
       }
       // Repeating the option appends, and the order given matters: these members are numbered 0,
       // 1, ... by their place in the list.
       options.member_files.emplace_back(std::string(value));
       return {};
     }},
    {"fcst-members", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       // The pattern is tried with member number 0 just to see that it can be filled in, and that
       // name is thrown away. The pattern itself is kept, for example ens/m{member:02}.036, since
       // --members may not have been read yet.
       if (!member_file_name(value, 0)) {
         return "needs a pattern holding {member} or {member:02}: " + in_quotes(value);
       }
       options.member_pattern = std::string(value);
       return {};
     }},
    {"members", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       options.member_numbers = parse_member_list(value);
       // An empty list stands for a value that could not be read. As it is refused here, an empty
       // member_numbers in the later checks can only mean that --members was not given.
       if (options.member_numbers.empty()) {
         return "needs member numbers such as 0-50 or 0,2,5, each once: " + in_quotes(value);
       }
       return {};
     }},
    {"members-csv", true, output_setter(&VerifyOptions::members_csv_file)},
    {"ensemble-csv", true, output_setter(&VerifyOptions::ensemble_csv_file)},
    {"object-prob-csv", true, output_setter(&VerifyOptions::object_prob_csv_file)},
    {"ensemble-json", true, output_setter(&VerifyOptions::ensemble_json_file)},
    {"keep-members", false,
     [](std::string_view, VerifyOptions& options) -> std::string {
       options.keep_members = true;
       return {};
     }},
    {"map-threshold", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       // Only the form of the value is checked here. Whether it is one of the thresholds that will
       // be run is checked in parse_command_line, as --threshold may still follow.
       const std::optional<ThresholdSpec> threshold = parse_threshold(value);
       if (!threshold) return "is not a threshold: " + in_quotes(value);
       options.map_threshold = *threshold;
       return {};
     }},
};

// A program option, or a case setting: both take "--name VALUE" or "--name=VALUE".
std::optional<command_line::Option> find_option(std::string_view name, VerifyOptions& options) {
  // The program's own options are looked up first, so an entry in the table would win over a case
  // setting of the same name.
  for (const OptionEntry& entry : kOptions) {
    if (entry.name == name) {
      // The closure holds references to the options and to the table's setter, not copies, so it
      // may be called only while that VerifyOptions object is alive and in place.
      return command_line::Option{
          entry.takes_value,
          [&options, &set = entry.set](std::string_view value) { return set(value, options); }};
    }
  }
  // No value at all means that the name is neither a program option nor a case setting, which is
  // different from a known option refusing its value.
  if (!command_line::is_case_setting(name)) return std::nullopt;
  // The name is captured as a view, so the characters of the argument must last until the closure
  // is called.
  return command_line::Option{true, [&options, name](std::string_view value) {
                                // Which forecast was given matters to the ensemble options,
                                // checked once all are read.
                                if (name == "fcst" || name == "fcst-grid") {
                                  options.forecast_given = true;
                                }
                                // A flag of its own, because --fcst-member all needs --fcst-grid
                                // but excludes --fcst. forecast_given is set by both and could not
                                // tell them apart.
                                if (name == "fcst") options.fcst_file_given = true;
                                return set_case_option(options.input, name, value);
                              }};
}

// Empty when the ensemble options fit together and with the rest; else why not.
std::string ensemble_options_error(const VerifyOptions& o) {
  // The checks run in order and the first that fails gives the message. Clashes between the ways
  // to name members come first, so that the later checks can count on at most one way being in
  // use.
  if (!o.member_files.empty() && o.member_pattern) {
    return "--fcst-member and --fcst-members cannot be given together";
  }
  if (o.grid_members && (!o.member_files.empty() || o.member_pattern)) {
    return "--fcst-member all takes the members of the --fcst-grid file; give no member files "
           "with it";
  }
  if (o.member_pattern && o.member_numbers.empty()) return "--fcst-members needs --members";
  // Numbers choose members only where the source has numbers of its own: a pattern to fill in or a
  // grid file. Files named one by one are numbered by their order, so --members alongside them is
  // refused.
  if (!o.member_numbers.empty() && !o.member_pattern && !o.grid_members) {
    return "--members needs --fcst-members or --fcst-member all";
  }
  if (o.grid_members) {
    if (!o.input.forecast.is_grid()) return "--fcst-member all needs --fcst-grid FILE";
    // Refused here because the forecast is a grid in this case, so the check for --write-fcst in
    // parse_command_line would let it pass.
    if (o.write_fcst_file) return "--write-fcst is not written with members; run without them";
  }
  const bool ensemble_output = o.members_csv_file || o.ensemble_csv_file ||
                               o.object_prob_csv_file || o.ensemble_json_file || o.keep_members;
  // Without members the only thing left to refuse is an output that needs them. Everything after
  // this block may take it that the run is an ensemble.
  if (!o.is_ensemble()) {
    return ensemble_output ? "the ensemble outputs need --fcst-member or --fcst-members"
                           : std::string();
  }
  // Members from a grid file are left out of this check since they need --fcst-grid; the next
  // check refuses just --fcst for them.
  if (o.forecast_given && !o.grid_members) {
    return "the members are the forecast: --fcst and --fcst-grid cannot be given with them";
  }
  if (o.grid_members && o.fcst_file_given) {
    return "the members are the forecast: --fcst cannot be given with them";
  }
  // An empty list passes as well as a list of one: the threshold then comes from the case
  // settings.
  if (o.input.thresholds.size() > 1) {
    return "the members are run at one threshold: --threshold takes one value with them";
  }
  if (o.write_obs_file) return "--write-obs is not written with members; run without them";
  // Every member of a grid file may be many.
  const std::size_t members = o.member_pattern || o.grid_members
                                  ? (o.member_numbers.empty() ? 2 : o.member_numbers.size())
                                  : o.member_files.size();
  if (members > 1 && o.json_file) {
    return "--json shows one case: with several members use --ensemble-json";
  }
  return {};
}

ParsedCommandLine refuse(std::string error) {
  return command_line::refused<ParsedCommandLine>(std::move(error));
}

}  // namespace

// Reads all the options into the result first, then checks them against each other and returns at
// the first conflict. Nothing is opened here, so a refused command line leaves the files
// untouched.
ParsedCommandLine parse_command_line(std::span<const std::string_view> args) {
  ParsedCommandLine result;
  VerifyOptions& options = result.options;
  // The grammar's closures write straight into the result through a reference, so the result must
  // stay in place until read_command_line has returned.
  const command_line::Grammar grammar{
      [&options](std::string_view name) { return find_option(name, options); },
      [](std::string_view word) -> std::string {
        return "unexpected argument " + in_quotes(word) + " (every input is given by an option)";
      }};
  const command_line::Reading reading = command_line::read_command_line(args, grammar);
  if (!reading.error.empty()) return refuse(reading.error);
  const bool help = reading.help, version = reading.version;
  // One count runs through both loops, since all these outputs compete for the same stream. The
  // first loop gives a message naming its four options; the second catches the rest. With --csv -
  // and --members-csv - the count is 1 after the first loop and 2 after the second, which is
  // refused.
  int to_standard_output = 0;
  for (const auto* file : {&result.options.csv_file, &result.options.json_file,
                           &result.options.svg_file, &result.options.case_csv_file}) {
    if (*file && **file == "-") ++to_standard_output;
  }
  if (to_standard_output > 1) {
    return refuse("only one of --csv, --json, --svg and --case-csv can be - (standard output)");
  }
  for (const auto* file :
       {&result.options.members_csv_file, &result.options.ensemble_csv_file,
        &result.options.object_prob_csv_file, &result.options.ensemble_json_file}) {
    if (*file && **file == "-") ++to_standard_output;
  }
  if (to_standard_output > 1) {
    return refuse("only one of the CSV, JSON and SVG outputs can be - (standard output)");
  }
  // Comes before the checks on single sides, so that a clash with members is explained in terms of
  // members and not as a missing grid option.
  if (const std::string error = ensemble_options_error(result.options); !error.empty()) {
    return refuse(error);
  }
  // Grid settings and --write-* fit the sides only once every option is read.
  if (const std::string error = grid_options_error(result.options.input); !error.empty()) {
    return refuse(error + " (give --fcst-grid or --obs-grid)");
  }
  if (result.options.write_fcst_file && !result.options.input.forecast.is_grid()) {
    return refuse("--write-fcst needs --fcst-grid");
  }
  if (result.options.write_obs_file && !result.options.input.observed.is_grid()) {
    return refuse("--write-obs needs --obs-grid");
  }
  if (result.options.basemap_given && !result.options.svg_file) {
    return refuse("--basemap needs --svg (the map is the only output drawn on one)");
  }
  // run_verify looks this threshold up in its list and uses the position found as an index into
  // the results, so a value outside the list would index past their end. With no list, the single
  // threshold is built here just as run_verify builds it: at a setting of 50, --map-threshold 50
  // passes and 25 is refused.
  if (const VerifyOptions& o = result.options; o.map_threshold) {
    const bool listed = o.input.thresholds.empty()
                            ? *o.map_threshold == ThresholdSpec{ThresholdSpec::Kind::kAmount,
                                                                o.input.settings.threshold, 0.0}
                            : std::find(o.input.thresholds.begin(), o.input.thresholds.end(),
                                        *o.map_threshold) != o.input.thresholds.end();
    if (!listed) return refuse("--map-threshold must be one of the thresholds of --threshold");
  }
  if (version) result.action = ParsedCommandLine::Action::kVersion;
  // Set after the version, so help wins when both are asked for. Both take effect only on a
  // command line that has passed the checks above.
  if (help) result.action = ParsedCommandLine::Action::kHelp;
  return result;
}

// The defaults and limits are typed into the text, not read from the settings, so a change to an
// option has to be made here too. Only the basemap part is built by a call, between two raw
// strings. Line breaks and spaces are printed as they stand, and a closing parenthesis directly
// followed by a double quote would end the string early.
std::string usage_text() {
  return R"(usage: rainobj-verify [OPTION...]
Object-based verification of a heavy-precipitation forecast at rain gauges: the run of rainobj
with the files and settings given here, and optional CSV, JSON and SVG outputs. With every
option at its default the object files and the report are those of rainobj.

Inputs and outputs:
  --obs FILE                observed station file            (default 12072208.000)
  --fcst FILE               forecast station file            (default 12072020.036)
  --stations FILE           station list of the network      (default sta2513.dat)
  --out DIR                 folder of the four object files, created if missing (default .)
  --csv FILE                one row per matched pair: counts, attributes, diagnostics
  --json FILE               the same per pair, with the settings and the input file names
  --svg FILE                map of the stations, the objects and their principal axes
  --case-csv FILE           the case record: station contingency, object counts, scores
                            FILE - is standard output (one of these four at most); the
                            report then goes to standard error
  --utf8                    report captions in UTF-8 instead of GBK
  --no-report               do not print the pair report
  --max-input-size SIZE     refuse an input file larger than SIZE bytes; K, M, G, T are
                            binary multiples (default 4G)

Ensembles (the members in place of --fcst, each run as one case at the same settings):
  --fcst-member FILE        a member's forecast station file; repeat for each member
                            (numbered 0, 1, ... in the order given)
  --fcst-members PATTERN    the members' files, {member} or {member:02} standing for the
                            number (ens/m{member:02}.036), with
  --members LIST            the members' numbers: 0-50, 0,2,5 or 0-3,7
  --fcst-member all         the members of the --fcst-grid file, read once (GRIB messages
                            by perturbationNumber, a NetCDF member, realization, number or
                            ensemble dimension), each taken at the stations as a grid of
                            that member alone; --members chooses some, by the file's numbers
  --members-csv FILE        the case record per member, a member column first
  --ensemble-csv FILE       one row: members, brier, brier_reliability, brier_resolution,
                            brier_uncertainty, bss, roc_area, rel_bin_K_forecasts,
                            rel_bin_K_observed (bins 0, 1/M, ..., 1 up to 20 members, else
                            ten bins of 0.1), then the forecast objects' table in those bins:
                            obj_rel_bin_K_forecasts, obj_rel_bin_K_observed
  --object-prob-csv FILE    per observed object: object, stations, probability (the share of
                            members in which it is matched)
  --ensemble-json FILE      all of these with the reliability table, ROC points, rank
                            histogram and per member which forecast objects matched
  --keep-members            each member's object files in DIR/member-NN/
                            With one member the run is the deterministic one; with several,
                            --csv and --case-csv get a member column first and the report
                            one block per member under a line "member N"

Grids in place of station files (diamond 4, NetCDF or GRIB, told apart by their content):
  --fcst-grid FILE          forecast grid, taken at the stations of the observed file
  --obs-grid FILE           observed grid (an analysis), taken at the stations of the list
  --fcst-var NAME           NetCDF variable or GRIB shortName (default: the only field)
  --fcst-time VALUE         NetCDF time: index from 0 or ISO time (2017-03-31T12)
  --fcst-step HOURS         GRIB step, in hours
  --fcst-accum A-B          accumulated from the run's start: the field at B minus that at A
  --fcst-scale FACTOR       multiplies the values, in place of the units rule
  --obs-var, --obs-time, --obs-step, --obs-accum, --obs-scale: the same for --obs-grid
  --interp bilinear|nearest
                            grid to stations: bilinear or nearest (bilinear)
  --write-fcst FILE         the forecast as taken at the stations, as a station file
  --write-obs FILE          the observed side the same way

Settings:
  --threshold VALUE         a station is kept when its precipitation exceeds VALUE (50.0);
                            a list (10,25,50,100) runs the case at each, the inputs read
                            once: DIR/threshold-010/... per threshold, a first threshold
                            column in the CSVs, one report block per threshold.
                            pNN (p95, p99.5): each side's NN-th percentile of its own
                            station values (linear, as numpy's default)
  --fcst-threshold VALUE    the forecast's own threshold: an amount, pNN, or match (the
                            smallest forecast value above which lie no more forecast
                            stations than observed ones; ties may keep fewer); default:
                            as the observed. With pNN or --fcst-threshold the CSVs and
                            JSON name the amounts used (threshold_obs, threshold_fcst)
  --map-threshold VALUE     the threshold of the list that the SVG map shows (the first)
)" + command_line::basemap_help("the SVG map", ", at the resolution the map's window needs") +
         R"(  --missing VALUE           drop stations whose precipitation equals VALUE (e.g. 9999)
                            before the threshold; by default nothing is dropped
  --merge-rate-obs RATE     merge rate of observed identification, in (0, 1] (0.3)
  --merge-rate-fcst RATE    merge rate of forecast identification, in (0, 1] (0.2)
  --min-rate RATE           least coverage rate that makes a pair, in (0, 1] (0.3)
  --radius DEG              radius of the proximity and coverage rates, >= 0 (2.0)
  --forecast-grid-code N    forecast areas: 0 station list, 1..3 fixed cell per station (0)
  --matcher NAME            object matching: two-stage or single-stage (two-stage)
  --fss-radius DEG,...      fractions skill score at stations for each radius (none)
  --threads N               threads the case runs in at once (default: the number of
                            cores; 1: one); the results are the same bytes for every N

Information:
  -h, --help                show this text
  --version                 show the version

Options take their value as "--name VALUE" or "--name=VALUE". Exit status: 0 done, 1 the run
or an output failed (message on standard error), 2 bad command line or an output that is an
input or another output (nothing touched).
)";
}

int report_failure(const std::string& message) {
  return command_line::report_failure(kProgram, message);
}

// Turns an error of the run into a message and returns the exit status. Where an option could get
// the user past the error, the message names it.
int report_run_error(const RunError& stop) {
  // EFBIG is the system's error number for a file that is too large. Both the kind and the number
  // are compared, so the hint about --max-input-size is added only to a failure to read.
  if (stop.kind() == RunError::Kind::kCannotRead && stop.error_number() == EFBIG) {
    return report_failure(std::string(stop.what()) + " (see --max-input-size)");
  }
  // The library's error says which choice was left open but does not know this program's options,
  // so the words on how to choose are supplied here. The two sides differ: a forecast with several
  // members can be run as an ensemble, while the observed side has to be a single field.
  switch (stop.choice()) {
    case RunError::Choice::kForecastGridMember:
      return report_failure(
          message_with_way_to_choose(stop, "--fcst-member all, with --members K for some"));
    case RunError::Choice::kObservedGridMember:
      return report_failure(message_with_way_to_choose(
          stop, "an observed grid is one field: give --obs-grid a file of one member"));
    default: return report_failure(stop.what());
  }
}

// For a command that is turned down before anything is touched, as opposed to report_failure,
// which is for a run or an output that failed.
int report_refusal(const std::string& message) {
  return command_line::report_refusal(kProgram, message);
}

}  // namespace rainobj::verify
