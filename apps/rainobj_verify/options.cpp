// Option parsing for rainobj-verify. Every value is checked here, so a bad command line is
// refused before the run opens, creates or replaces any file.
#include "rainobj_verify/options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

namespace rainobj::verify {

namespace {

using Setter = std::function<std::string(std::string_view value, VerifyOptions& options)>;

struct OptionEntry {
  std::string_view name;  // without the leading "--"
  bool takes_value;
  Setter set;             // returns an error text, empty when the value is accepted
};

std::string in_quotes(std::string_view value) { return "'" + std::string(value) + "'"; }

// An option naming a file or folder: `set` receives the path.
Setter path_setter(void (*set)(VerifyOptions&, std::filesystem::path)) {
  return [set](std::string_view value, VerifyOptions& options) -> std::string {
    if (value.empty()) return "needs a file name";
    set(options, std::filesystem::path(std::string(value)));
    return {};
  };
}

Setter output_setter(std::optional<std::filesystem::path> VerifyOptions::*field) {
  return [field](std::string_view value, VerifyOptions& options) -> std::string {
    if (value.empty()) return "needs a file name";
    options.*field = std::filesystem::path(std::string(value));
    return {};
  };
}

// A rate is a share of stations: above 0 (a rate of 0 would merge or pair anything) and at
// most 1.
Setter rate_setter(float Settings::*field) {
  return [field](std::string_view value, VerifyOptions& options) -> std::string {
    const std::optional<float> rate = parse_real(value);
    if (!rate) return "is not a number: " + in_quotes(value);
    if (!(*rate > 0.0f && *rate <= 1.0f)) return "must lie in (0, 1]: " + in_quotes(value);
    options.input.settings.*field = *rate;
    return {};
  };
}

const OptionEntry kOptions[] = {
    {"obs", true, path_setter([](VerifyOptions& o, std::filesystem::path p) {
       o.input.observed = StationSource::file(std::move(p));
     })},
    {"fcst", true, path_setter([](VerifyOptions& o, std::filesystem::path p) {
       o.input.forecast = StationSource::file(std::move(p));
     })},
    {"stations", true, path_setter([](VerifyOptions& o, std::filesystem::path p) {
       o.input.station_list = StationListSource::file(std::move(p));
     })},
    {"out", true, path_setter([](VerifyOptions& o, std::filesystem::path p) {
       o.output_dir = std::move(p);
     })},
    {"threshold", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       const std::optional<float> threshold = parse_real(value);
       if (!threshold) return "is not a number: " + in_quotes(value);
       options.input.settings.threshold = *threshold;
       return {};
     }},
    {"merge-rate-obs", true, rate_setter(&Settings::merge_rate_obs)},
    {"merge-rate-fcst", true, rate_setter(&Settings::merge_rate_fcst)},
    {"min-rate", true, rate_setter(&Settings::min_rate)},
    {"radius", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       const std::optional<float> radius = parse_real(value);
       if (!radius) return "is not a number: " + in_quotes(value);
       if (*radius < 0.0f) return "must not be negative: " + in_quotes(value);
       options.input.settings.radius = *radius;
       return {};
     }},
    {"forecast-grid-code", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       const std::optional<int> code = parse_integer(value);
       if (!code) return "is not an integer: " + in_quotes(value);
       options.input.settings.forecast_grid_code = *code;
       return {};
     }},
    {"missing", true,
     [](std::string_view value, VerifyOptions& options) -> std::string {
       const std::optional<float> missing = parse_real(value);
       if (!missing) return "is not a number: " + in_quotes(value);
       options.input.settings.missing_value = *missing;
       return {};
     }},
    {"utf8", false,
     [](std::string_view, VerifyOptions& options) -> std::string {
       options.utf8_captions = true;
       return {};
     }},
    {"csv", true, output_setter(&VerifyOptions::csv_file)},
    {"json", true, output_setter(&VerifyOptions::json_file)},
    {"svg", true, output_setter(&VerifyOptions::svg_file)},
};

const OptionEntry* find_option(std::string_view name) {
  for (const OptionEntry& entry : kOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

ParsedCommandLine refuse(std::string error) {
  ParsedCommandLine result;
  result.action = ParsedCommandLine::Action::kRefuse;
  result.error = std::move(error);
  return result;
}

}  // namespace

std::optional<float> parse_real(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // strtof would skip leading blanks and read hexadecimal; the station files have neither.
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first <= ' ') return std::nullopt;
  const std::string_view unsigned_part =
      (text.front() == '+' || text.front() == '-') ? text.substr(1) : text;
  if (unsigned_part.size() >= 2 && unsigned_part[0] == '0' &&
      (unsigned_part[1] == 'x' || unsigned_part[1] == 'X')) {
    return std::nullopt;
  }
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const float value = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // Out of range upwards gives an infinity, refused here; a value too small for a float
  // becomes the nearest subnormal or zero, as in the station files.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int> parse_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first <= ' ') return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(copy.c_str(), &end, 10);
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return std::nullopt;
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

ParsedCommandLine parse_command_line(std::span<const std::string_view> args) {
  ParsedCommandLine result;
  bool help = false;
  bool version = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "--version") {
      version = true;
      continue;
    }
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      return refuse("unexpected argument " + in_quotes(arg) + " (every input is given by an option)");
    }
    const std::string_view body = arg.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const OptionEntry* option = find_option(name);
    if (option == nullptr) return refuse("unknown option " + in_quotes("--" + std::string(name)));

    std::string_view value;
    if (equals != std::string_view::npos) {
      if (!option->takes_value) return refuse("--" + std::string(name) + " takes no value");
      value = body.substr(equals + 1);
    } else if (option->takes_value) {
      // "--radius --csv x" is a forgotten value, not a radius called "--csv".
      if (i + 1 >= args.size() || args[i + 1].substr(0, 2) == "--") {
        return refuse("--" + std::string(name) + " needs a value");
      }
      value = args[++i];
    }
    const std::string error = option->set(value, result.options);
    if (!error.empty()) return refuse("--" + std::string(name) + " " + error);
  }
  if (version) result.action = ParsedCommandLine::Action::kVersion;
  if (help) result.action = ParsedCommandLine::Action::kHelp;
  return result;
}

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
  --utf8                    report captions in UTF-8 instead of GBK

Settings:
  --threshold VALUE         a station is kept when its precipitation exceeds VALUE (50.0)
  --missing VALUE           drop stations whose precipitation equals VALUE (e.g. 9999)
                            before the threshold; by default nothing is dropped
  --merge-rate-obs RATE     merge rate of observed identification, in (0, 1] (0.3)
  --merge-rate-fcst RATE    merge rate of forecast identification, in (0, 1] (0.2)
  --min-rate RATE           least coverage rate that makes a pair, in (0, 1] (0.3)
  --radius DEG              radius of the proximity and coverage rates, >= 0 (2.0)
  --forecast-grid-code N    forecast areas: 0 station list, 1..3 fixed cell per station (0)
  -h, --help                show this text
  --version                 show the version

Options take their value as "--name VALUE" or "--name=VALUE". Exit status: 0 done, 1 the run
or an output failed (message on standard error), 2 bad command line (nothing touched).
)";
}

}  // namespace rainobj::verify
