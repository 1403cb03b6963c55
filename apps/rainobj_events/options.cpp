// Option parsing for rainobj-events. Every value is checked here, before any file is opened.
#include "rainobj_events/options.h"

#include "command_line/basemap_option.h"
#include "command_line/command_line.h"
#include "rainobj/run.h"

namespace rainobj::events {

namespace {

using command_line::in_quotes;

// Builds a new command, so settings read before the refusal are dropped and only the action and
// the error count.
EventsCommand refuse(std::string error) {
  return command_line::refused<EventsCommand>(std::move(error));
}

// The one place that says which options take no value. parse_command_line derives takes_value from
// it, so a flag missing here would swallow the next word.
bool is_flag(std::string_view name) { return name == "quiet" || name == "keep-times"; }
// A name listed here also needs its branch in set_program_option, which accepts a name it has no
// branch for and does nothing.
bool is_program_option(std::string_view name) {
  return is_flag(name) || name == "out" || name == "link-rate" || name == "time-window" ||
         name == "jobs" || name == "basemap";
}

// Sets a program option; an error text, empty when accepted.
std::string set_program_option(EventsCommand& c, std::string_view name, std::string_view value) {
  if (name == "quiet") {
    c.quiet = true;
  } else if (name == "keep-times") {
    c.keep_times = true;
  } else if (name == "out") {
    // An empty folder name must be refused here, because parse_command_line reads an empty
    // output_dir as --out not given.
    if (value.empty()) return "needs a folder name";
    c.output_dir = std::filesystem::path(std::string(value));
  } else if (name == "link-rate") {
    const std::optional<float> rate = parse_real(value);
    // Written as a negated range so that a NaN, for which every comparison is false, is refused as
    // well. 0 is refused and 1 accepted.
    if (!rate || !(*rate > 0.0f && *rate <= 1.0f)) return "must lie in (0, 1]: " + in_quotes(value);
    c.settings.link_rate = *rate;
  } else if (name == "time-window") {
    const std::optional<float> hours = parse_real(value);
    // Negated for the same reason; 0 is allowed and pairs events at equal times only.
    if (!hours || !(*hours >= 0.0f)) return "must be 0 or more hours: " + in_quotes(value);
    c.settings.time_window_h = *hours;
  } else if (name == "basemap") {
    return command_line::set_basemap(c.basemap, value);
  } else if (name == "jobs") {
    const std::optional<int> jobs = parse_integer(value);
    // The test for an empty optional comes first, since *jobs may be read only when there is a
    // number.
    if (!jobs || *jobs < 1) return "needs a whole number of 1 or more: " + in_quotes(value);
    c.settings.jobs = *jobs;
  }
  return {};
}

// Sets a case setting, the default of every time; an error text, empty when accepted.
std::string set_time_default(EventsCommand& c, std::string_view name, std::string_view value) {
  // The value is stored first and its thresholds counted after: a list of two is set in c.defaults
  // and then refused below, which does no harm because a refusal discards c.
  if (std::string error = set_case_option(c.defaults, name, value); !error.empty()) return error;
  // run_events looks at this to decide whether the default station list is kept or replaced by an
  // empty one.
  if (name == "stations") c.station_list_given = true;
  // Each time is one case at one threshold: a percentile is each time's own.
  if (c.defaults.thresholds.size() > 1) return "takes one threshold here (no list)";
  return {};
}

}  // namespace

// Reads the words into c through the grammar's two functions, then checks what only the whole line
// can show: one table, an output folder, and settings that agree. Those checks come after the
// reading, so the order of the options does not matter to them.
EventsCommand parse_command_line(std::span<const std::string_view> args) {
  EventsCommand c;
  std::vector<std::filesystem::path> positional;
  // Its functions hold c and positional by reference, so the grammar must not outlive this call.
  const command_line::Grammar grammar{
      [&c](std::string_view name) -> std::optional<command_line::Option> {
        if (is_program_option(name)) {
          // The setter keeps name as a view into args, which is enough because read_command_line
          // calls it before going on to the next word.
          return command_line::Option{!is_flag(name), [&c, name](std::string_view value) {
                                        return set_program_option(c, name, value);
                                      }};
        }
        // Asked only after the program's own options, so a name in both would be the program's. No
        // option at all makes the reader refuse the name as unknown.
        if (!command_line::is_case_setting(name)) return std::nullopt;
        return command_line::Option{
            true, [&c, name](std::string_view value) { return set_time_default(c, name, value); }};
      },
      command_line::file_names(positional)};
  const command_line::Reading reading = command_line::read_command_line(args, grammar);
  // Comes before help and version: "--help --nosuch" is refused, not answered with the help.
  if (!reading.error.empty()) return refuse(reading.error);
  if (reading.help || reading.version) {
    // With both given, help wins. Returning here skips the checks below, so "--help" needs neither
    // a table nor --out.
    c.action = reading.help ? EventsCommand::Action::kHelp : EventsCommand::Action::kVersion;
    return c;
  }
  if (positional.empty()) return refuse("needs the table of times (SEQUENCE.csv)");
  if (positional.size() > 1) {
    // Quotes the second file name, the first one that is too many; a value left behind a flag, as
    // in "--quiet yes", ends up here too.
    return refuse("one table of times only, got " + in_quotes(positional[1].string()) + " too");
  }
  if (c.output_dir.empty()) return refuse("--out DIR is needed");
  // Checked on the finished settings, where values that were each accepted alone stand together.
  if (const std::string error = settings_error(c.defaults.settings); !error.empty()) {
    return refuse(error);
  }
  c.sequence_csv = std::move(positional.front());
  return c;
}

std::string usage_text() {
  // The text starts right after the parenthesis, because a line break there would be printed. The
  // pieces are joined with +, and basemap_help ends its entry with a line break, so the next piece
  // starts on a new line.
  std::string out = R"(usage: rainobj-events SEQUENCE.csv --out DIR [OPTION...]
Follows the rain objects of a sequence of valid times as events on each side, matches observed
and forecast events in space and time, and writes into DIR: events.csv, event_pairs.csv,
tracks.csv, summary.json and events.html. SEQUENCE.csv has one row per valid time: time
(2024-07-20T06), obs or obs_grid, fcst or fcst_grid, optional stations, and any case setting
below as a column, with underscores: merge_rate_obs; an empty cell takes the command line's
value; file names relative to the CSV's folder; rows in any order, steps need not be equal.
No station list is read unless --stations or a stations column gives one (events need no
areas).

Events:
  --out DIR                 output folder, created if missing
  --link-rate R             objects of consecutive times (rows next to each other in time
                            order) join one event when their coverage rate is at least R, at
                            the earlier time's radius (default 0.3)
  --time-window H           observed and forecast events pair at time lags of at most H
                            hours (default 3)
  --jobs N                  times verified at once (default: the number of cores)
  --keep-times              also write each time's four object files, its pair report
                            (report.txt, GBK as rainobj prints it) and pairs.csv under
                            DIR/times/TIME/ (areas 0.0 unless a station list is given)
)" +
                    command_line::basemap_help("the track map on events.html",
                                               ", at the resolution the map's window needs") +
                    R"(  --quiet                   no closing line on standard error

Information:
  -h, --help                show this text
  --version                 show the version

Case settings, the defaults of every time (--threshold applies to the step's amount; a
percentile pNN is each time's own percentile of its stations):
)";
  // The table names each time's files; the options only fill a row's empty cell.
  out += case_options_help({{"obs", "the obs column of SEQUENCE.csv"},
                            {"fcst", "the fcst column of SEQUENCE.csv"},
                            {"stations", "none: areas 0.0"}});
  // Here the line break after the parenthesis is wanted: it sets this paragraph apart from the
  // case settings.
  out += R"(
Options take their value as "--name VALUE" or "--name=VALUE". Exit status: 0 done, 1 a time
could not be verified or an output failed, 2 a bad command line or table of times (nothing
written).
)";
  return out;
}

}  // namespace rainobj::events
