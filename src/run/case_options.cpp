// The settings of a case by name, as the command line, CASES.csv columns and Python keywords
// give them: one table, so every way of naming a setting reads it alike.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "rainobj/rainobj.h"

namespace rainobj {

namespace {

using Setter = std::function<std::string(std::string_view value, CaseInput& input)>;

// One row of the table behind every setting: `option` describes it for help and listings, `set`
// checks a value and stores it in the CaseInput. set_case_option finds the row by name and runs
// its setter. A setter writes to the input only after the whole value has passed, so a refused
// value leaves the input as it was. Its error text is the rest of a sentence that begins with the
// setting's name, as in "is not a number: 'x'", and new setters should word theirs the same way.
struct OptionEntry {
  CaseOption option;
  Setter set;  // returns an error text, empty when the value is accepted
};

std::string in_quotes(std::string_view value) { return "'" + std::string(value) + "'"; }

// Why `text` is no threshold, in the words of an amount unless it was meant as a percentile.
std::string threshold_refusal(std::string_view text) {
  // The first letter alone decides the wording, so "p101" is refused as a percentile and "ten" as
  // a number.
  if (!text.empty() && text.front() == 'p') {
    return "is not a percentile from p0 to p100: " + in_quotes(text);
  }
  return "is not a number: " + in_quotes(text);
}

}  // namespace

// Tries the word "match", then a percentile marked by a leading p, then a plain amount: "p95"
// gives percentile 95 and "50" gives amount 50. The number that the kind does not use is set to 0.
// Match is accepted here for the forecast's sake; the "threshold" setting refuses it itself.
std::optional<ThresholdSpec> parse_threshold(std::string_view text) {
  if (text == "match") return ThresholdSpec{ThresholdSpec::Kind::kMatch, 0.0f, 0.0};
  if (!text.empty() && text.front() == 'p') {
    // Read as the double numpy takes; checked like an amount first (no blanks, no hex, finite).
    if (!parse_real(text.substr(1))) return std::nullopt;
    // No end pointer is needed, because parse_real has just shown that the whole text is a number.
    // The copy gives strtod the terminating null that a string_view lacks.
    const double percentile = std::strtod(std::string(text.substr(1)).c_str(), nullptr);
    // Both ends belong to the range: p0 and p100 pass, p-5 and p100.5 do not.
    if (!(percentile >= 0.0 && percentile <= 100.0)) return std::nullopt;
    return ThresholdSpec{ThresholdSpec::Kind::kPercentile, 0.0f, percentile};
  }
  const std::optional<float> amount = parse_real(text);
  if (!amount) return std::nullopt;
  return ThresholdSpec{ThresholdSpec::Kind::kAmount, *amount, 0.0};
}

namespace {

// Takes a plain function pointer, so the lambdas given to it in the table must not capture
// anything. The only name refused here is an empty one.
Setter path_setter(void (*set)(CaseInput&, std::filesystem::path)) {
  return [set](std::string_view value, CaseInput& input) -> std::string {
    if (value.empty()) return "needs a file name";
    set(input, std::filesystem::path(std::string(value)));
    return {};
  };
}

// A rate is a share of stations: above 0 (a rate of 0 would merge or pair anything) and at
// most 1.
Setter rate_setter(float Settings::*field) {
  // The member pointer lets the three rate settings share one check while each writes its own
  // field.
  return [field](std::string_view value, CaseInput& input) -> std::string {
    const std::optional<float> rate = parse_real(value);
    if (!rate) return "is not a number: " + in_quotes(value);
    if (!(*rate > 0.0f && *rate <= 1.0f)) return "must lie in (0, 1]: " + in_quotes(value);
    input.settings.*field = *rate;
    return {};
  };
}

// A size in bytes: a whole number, optionally followed by K, M, G or T (binary multiples:
// 4G is 4 x 2^30 bytes); at least 1.
std::optional<std::uint64_t> parse_size(std::string_view text) {
  // For "4G" the suffix sets the shift to 30, the digits give 4, and 4 << 30 is 4294967296 bytes.
  // Without a suffix the number is taken as plain bytes.
  if (text.empty()) return std::nullopt;
  int shift = 0;
  switch (text.back()) {
    case 'K':
    case 'k': shift = 10; break;
    case 'M': shift = 20; break;
    case 'G': shift = 30; break;
    case 'T': shift = 40; break;
    default: break;
  }
  // A shift of 0 means no suffix was recognised, so the whole text goes to the digit loop, which
  // refuses any stray letter: "4KB" ends in B and fails there at the K.
  const std::string_view digits = shift == 0 ? text : text.substr(0, text.size() - 1);
  // A suffix alone, such as "G", has no number to multiply.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. The largest value
    // is 18446744073709551615: after 1844674407370955161 a last digit of 5 still passes, while 6
    // lowers the limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  // Refuses a number whose high bits the shift would push out. With T the shift is 40, which
  // leaves 24 bits, so 16777215T is the largest size accepted.
  if (value > (UINT64_MAX >> shift)) return std::nullopt;
  value <<= shift;
  // Catches "0" as well as "0G".
  if (value == 0) return std::nullopt;
  return value;
}

// Grid settings of one side ("fcst-var", "obs-var", ...): kept with the side whatever order
// they come in, so "--fcst-var tp --fcst-grid f.grib" and the reverse mean the same.
Setter grid_setter(StationSource CaseInput::*side,
                   std::string (*set)(std::string_view value, GridOptions& options)) {
  return [side, set](std::string_view value, CaseInput& input) -> std::string {
    GridOptions options = (input.*side).grid_options();
    // `set` works on a copy of the side's options, and the side is replaced only once the value is
    // accepted.
    if (std::string error = set(value, options); !error.empty()) return error;
    input.*side = (input.*side).with_grid_options(std::move(options));
    return {};
  };
}

// Turns the side into a grid and carries over the grid options it already has. It writes the same
// field as the "obs" or "fcst" station file setting, so of the two the one given later stands.
Setter grid_file_setter(StationSource CaseInput::*side) {
  return [side](std::string_view value, CaseInput& input) -> std::string {
    if (value.empty()) return "needs a file name";
    input.*side = StationSource::grid(std::filesystem::path(std::string(value)),
                                      (input.*side).grid_options());
    return {};
  };
}

std::string set_variable(std::string_view value, GridOptions& options) {
  if (value.empty()) return "needs a variable name";
  options.variable = std::string(value);
  return {};
}

// Only an empty value is refused here; whether the text is an index or a time is not examined at
// this point.
std::string set_time(std::string_view value, GridOptions& options) {
  if (value.empty()) return "needs an index or an ISO time";
  options.time = std::string(value);
  return {};
}

std::string set_step(std::string_view value, GridOptions& options) {
  const std::optional<float> step = parse_real(value);
  if (!step) return "is not a number of hours: " + in_quotes(value);
  // Step 0 is allowed.
  if (*step < 0.0f) return "must not be negative: " + in_quotes(value);
  options.step = *step;
  return {};
}

// "A-B": hours from the run's start, A before B.
std::string set_accumulation(std::string_view value, GridOptions& options) {
  // The search starts at the second character so that a leading minus is read as a sign. "12-36"
  // splits into 12 and 36; "-6-12" splits into -6 and 12 and is then refused for its range, not
  // its form.
  const std::size_t dash = value.find('-', 1);
  if (dash == std::string_view::npos)
    return "must be two hours A-B, as in 12-36: " + in_quotes(value);
  const std::optional<float> from = parse_real(value.substr(0, dash));
  const std::optional<float> to = parse_real(value.substr(dash + 1));
  if (!from || !to) return "must be two hours A-B, as in 12-36: " + in_quotes(value);
  // Equal hours are refused too: "12-12" spans no time.
  if (!(*from >= 0.0f && *to > *from)) return "must have 0 <= A < B: " + in_quotes(value);
  options.accumulation = Accumulation{*from, *to};
  return {};
}

std::string set_scale(std::string_view value, GridOptions& options) {
  // Any finite number is taken as the factor.
  const std::optional<float> scale = parse_real(value);
  if (!scale) return "is not a number: " + in_quotes(value);
  options.scale = *scale;
  return {};
}

std::optional<Interpolation> interpolation_named(std::string_view value) {
  if (value == "bilinear") return Interpolation::kBilinear;
  if (value == "nearest") return Interpolation::kNearest;
  return std::nullopt;
}

// Compares with matcher_name, so the spelling is kept in one place. A new Matcher value needs a
// place in this loop and a name there, or it cannot be chosen.
std::optional<Matcher> matcher_named(std::string_view value) {
  for (const Matcher m : {Matcher::kTwoStage, Matcher::kSingleStage})
    if (value == matcher_name(m)) return m;
  return std::nullopt;
}

// Built on the first call and then kept unchanged until the program ends, so pointers into it stay
// valid. The order of the rows is the order in which the help text and case_options list them.
const std::vector<OptionEntry>& entries() {
  static const std::vector<OptionEntry> kEntries = {
      {{"obs", true, "observed station file", "12072208.000"},
       path_setter([](CaseInput& in, std::filesystem::path p) {
         // The new source replaces the old one, so the grid options are copied across; otherwise
         // an "obs-var" given before "obs" would be lost.
         in.observed =
             StationSource::file(std::move(p)).with_grid_options(in.observed.grid_options());
       })},
      {{"fcst", true, "forecast station file", "12072020.036"},
       path_setter([](CaseInput& in, std::filesystem::path p) {
         // Carries the forecast's grid options across in the same way.
         in.forecast =
             StationSource::file(std::move(p)).with_grid_options(in.forecast.grid_options());
       })},
      {{"stations", true, "station list of the network", "sta2513.dat"},
       path_setter([](CaseInput& in, std::filesystem::path p) {
         in.station_list = StationListSource::file(std::move(p));
       })},
      {{"threshold", false,
        "a station is kept when its precipitation exceeds it; a list (10,25,50) runs the case "
        "at each",
        "50.0"},
       [](std::string_view value, CaseInput& in) -> std::string {
         std::vector<ThresholdSpec> list;
         // The loop ends at the item that has no comma after it. A trailing comma therefore leads
         // to one more, empty item, and "10," is refused.
         for (std::size_t start = 0;;) {
           const std::size_t comma = value.find(',', start);
           // Without a further comma `comma` is npos and the length is huge; substr cuts it at the
           // end of the text. Blanks are not trimmed, so "10, 25" is refused at " 25".
           const std::string_view item = value.substr(start, comma - start);
           std::optional<ThresholdSpec> threshold = parse_threshold(item);
           // "match" parses but makes no sense for the threshold that others are matched to, so it
           // is reported as not being a number.
           if (!threshold || threshold->kind == ThresholdSpec::Kind::kMatch) {
             return threshold_refusal(item);
           }
           // Each threshold names its own outputs: the same one twice would write them twice.
           if (std::find(list.begin(), list.end(), *threshold) != list.end()) {
             return "is given twice: " + in_quotes(item);
           }
           list.push_back(*threshold);
           if (comma == std::string_view::npos) break;
           start = comma + 1;
         }
         // One amount is the case's plain threshold, as it always was.
         if (list.size() == 1 && list.front().kind == ThresholdSpec::Kind::kAmount) {
           in.settings.threshold = list.front().amount;
           // Drops a list left by an earlier setting, so that the plain threshold is not
           // accompanied by old ones.
           in.thresholds.clear();
         } else {
           // A single percentile also comes here, as a list of one, since settings.threshold can
           // hold only an amount. That field keeps its earlier value.
           in.thresholds = std::move(list);
         }
         return {};
       }},
      {{"fcst-threshold", false,
        "the forecast's own threshold: an amount, a percentile (p95) or match (as many "
        "stations as observed)",
        "as the observed"},
       [](std::string_view value, CaseInput& in) -> std::string {
         // Takes one threshold, not a list: "10,25" fails as a whole. Here "match" is a valid
         // answer.
         const std::optional<ThresholdSpec> threshold = parse_threshold(value);
         if (!threshold) return threshold_refusal(value);
         in.fcst_threshold = *threshold;
         return {};
       }},
      {{"missing", false, "precipitation value dropped before the threshold", "none"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<float> missing = parse_real(value);
         if (!missing) return "is not a number: " + in_quotes(value);
         in.settings.missing_value = *missing;
         return {};
       }},
      {{"merge-rate-obs", false, "merge rate of observed identification", "0.3"},
       rate_setter(&Settings::merge_rate_obs)},
      {{"merge-rate-fcst", false, "merge rate of forecast identification", "0.2"},
       rate_setter(&Settings::merge_rate_fcst)},
      {{"min-rate", false, "least coverage rate that makes a pair", "0.3"},
       rate_setter(&Settings::min_rate)},
      {{"radius", false, "radius of the proximity and coverage rates, degrees", "2.0"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<float> radius = parse_real(value);
         if (!radius) return "is not a number: " + in_quotes(value);
         // A radius of 0 is accepted.
         if (*radius < 0.0f) return "must not be negative: " + in_quotes(value);
         in.settings.radius = *radius;
         return {};
       }},
      {{"matcher", false, "object matching: two-stage or single-stage", "two-stage"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<Matcher> matcher = matcher_named(value);
         if (!matcher) return "must be two-stage or single-stage: " + in_quotes(value);
         in.settings.matcher = *matcher;
         return {};
       }},
      {{"fss-radius", false, "radii of the fractions skill score at stations, degrees", "none"},
       [](std::string_view value, CaseInput& in) -> std::string {
         std::vector<float> radii;
         for (std::size_t from = 0;;) {
           // The end of the text stands in for a missing comma. For "0.5,1" the first round has
           // comma 3 and item "0.5"; the second starts at 4, finds none, uses the size 5, takes
           // "1" and stops.
           const std::size_t comma = std::min(value.find(',', from), value.size());
           const std::string_view item = value.substr(from, comma - from);
           const std::optional<float> radius = parse_real(item);
           if (!radius) return "is not a list of numbers: " + in_quotes(value);
           if (!(*radius >= 0.0f) || !std::isfinite(*radius)) {
             return "must be 0 or more: " + in_quotes(item);
           }
           // Compares the numbers, not their texts, so "0.5,0.50" is a repeat. Each radius gives
           // its name to a column in fss_csv_header, and a repeat would make two columns with one
           // name.
           if (std::find(radii.begin(), radii.end(), *radius) != radii.end()) {
             return "names a radius twice: " + in_quotes(item);
           }
           radii.push_back(*radius);
           if (comma == value.size()) break;
           from = comma + 1;
         }
         in.settings.fss_radii = std::move(radii);
         return {};
       }},
      // Grids in place of station files.
      {{"fcst-grid", true, "forecast grid (diamond 4, NetCDF, GRIB) taken at the observed stations",
        "none"},
       grid_file_setter(&CaseInput::forecast)},
      {{"obs-grid", true, "observed grid (diamond 4, NetCDF, GRIB) taken at the list stations",
        "none"},
       grid_file_setter(&CaseInput::observed)},
      {{"fcst-var", false, "forecast grid variable (NetCDF name, GRIB shortName)",
        "the only field"},
       grid_setter(&CaseInput::forecast, set_variable)},
      {{"obs-var", false, "observed grid variable (NetCDF name, GRIB shortName)", "the only field"},
       grid_setter(&CaseInput::observed, set_variable)},
      {{"fcst-time", false, "forecast NetCDF time: index from 0 or ISO time", "the only one"},
       grid_setter(&CaseInput::forecast, set_time)},
      {{"obs-time", false, "observed NetCDF time: index from 0 or ISO time", "the only one"},
       grid_setter(&CaseInput::observed, set_time)},
      {{"fcst-step", false, "forecast GRIB step, hours", "the only one"},
       grid_setter(&CaseInput::forecast, set_step)},
      {{"obs-step", false, "observed GRIB step, hours", "the only one"},
       grid_setter(&CaseInput::observed, set_step)},
      {{"fcst-accum", false, "forecast accumulated from hour A to hour B: A-B", "none"},
       grid_setter(&CaseInput::forecast, set_accumulation)},
      {{"obs-accum", false, "observed accumulated from hour A to hour B: A-B", "none"},
       grid_setter(&CaseInput::observed, set_accumulation)},
      {{"fcst-scale", false, "factor on the forecast grid values, in place of the units rule", ""},
       grid_setter(&CaseInput::forecast, set_scale)},
      {{"obs-scale", false, "factor on the observed grid values, in place of the units rule", ""},
       grid_setter(&CaseInput::observed, set_scale)},
      {{"interp", false, "grid to stations: bilinear or nearest", "bilinear"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<Interpolation> how = interpolation_named(value);
         if (!how) return "must be bilinear or nearest: " + in_quotes(value);
         // One setting serves both sides. Each side's other grid options are read out and put back
         // with it, and a file or grid named later takes them over in turn.
         for (StationSource* side : {&in.observed, &in.forecast}) {
           GridOptions options = side->grid_options();
           options.interpolation = *how;
           *side = side->with_grid_options(std::move(options));
         }
         return {};
       }},
      {{"forecast-grid-code", false, "how forecast areas are obtained", "0"},
       [](std::string_view value, CaseInput& in) -> std::string {
         // Any integer is stored as it is; the setter does not judge which codes have a meaning.
         const std::optional<int> code = parse_integer(value);
         if (!code) return "is not an integer: " + in_quotes(value);
         in.settings.forecast_grid_code = *code;
         return {};
       }},
      {{"threads", false, "threads the case runs in at once (the results do not change)",
        "the cores"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<int> threads = parse_integer(value);
         // Refuses 0 and negative counts, and also "2.5", which parse_integer does not accept.
         if (!threads || *threads < 1)
           return "needs a whole number of 1 or more: " + in_quotes(value);
         in.threads = *threads;
         return {};
       }},
      {{"max-input-size", false, "largest input file read, bytes (K, M, G, T: binary multiples)",
        "4G"},
       [](std::string_view value, CaseInput& in) -> std::string {
         const std::optional<std::uint64_t> size = parse_size(value);
         if (!size) return "is not a size of 1 byte or more (such as 4G): " + in_quotes(value);
         in.max_input_bytes = *size;
         return {};
       }},
  };
  return kEntries;
}

// "merge_rate_obs" names the same option as "merge-rate-obs".
std::string canonical(std::string_view name) {
  // Only underscores change; capitals stay, so names are matched with their case.
  std::string out(name);
  for (char& c : out) {
    if (c == '_') c = '-';
  }
  return out;
}

// The key never contains an underscore, so a row whose name had one could not be found. Returns
// null for an unknown name, otherwise a pointer into the lasting table.
const OptionEntry* find_entry(std::string_view name) {
  const std::string key = canonical(name);
  for (const OptionEntry& entry : entries()) {
    if (entry.option.name == key) return &entry;
  }
  return nullptr;
}

}  // namespace

// These are also the spellings the "matcher" setting accepts, through matcher_named, so changing
// one here changes the input as well as the output.
std::string_view matcher_name(Matcher matcher) {
  return matcher == Matcher::kSingleStage ? "single-stage" : "two-stage";
}

// The strict reader behind the number settings: the whole text must be one finite decimal number.
// No value is returned for empty text, leading blanks, hexadecimal, trailing characters,
// infinities or NaN.
std::optional<float> parse_real(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // strtof would skip leading blanks and read hexadecimal; the station files have neither.
  const unsigned char first = static_cast<unsigned char>(text.front());
  // Covers the blank and every control character below it. The unsigned cast keeps bytes above 127
  // from counting as negative and so falling under this test.
  if (first <= ' ') return std::nullopt;
  // The sign is set aside for the prefix test only, so that "-0x10" is caught as well as "0x10".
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
  // The number must reach the end of the text: "5mm" stops after the 5, and "abc" does not move at
  // all.
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  // Out of range upwards gives an infinity, refused here; a value too small for a float
  // becomes the nearest subnormal or zero, as in the station files.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Follows the rules of parse_real for whole numbers: base 10, no leading blanks, nothing after the
// digits.
std::optional<int> parse_integer(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(text.front());
  if (first <= ' ') return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(copy.c_str(), &end, 10);
  // strtol returns its nearest limit when the number does not fit a long, and only errno tells.
  // This matters where long is no wider than int, because the next check cannot see the overflow
  // there.
  if (end != copy.c_str() + copy.size() || errno == ERANGE) return std::nullopt;
  // Where long is wider than int, a number such as 3000000000 is read without error and has to be
  // refused here.
  if (value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

// `defaults` replaces the default shown for the named settings and has no effect on the values a
// case uses. Names must be written with hyphens as in the table, and an empty text leaves the
// default out.
std::string case_options_help(
    const std::vector<std::pair<std::string_view, std::string_view>>& defaults) {
  constexpr std::size_t kColumn = 28, kWidth = 96;
  const std::string indent(kColumn, ' ');
  std::string out;
  for (const OptionEntry& entry : entries()) {
    const CaseOption& option = entry.option;
    std::string_view shown_default = option.default_value;
    for (const auto& [name, text] : defaults) {
      if (name == option.name) shown_default = text;
    }
    std::string line = "  --" + std::string(option.name) + (option.is_path ? " FILE" : " VALUE");
    // The meaning starts at column 28 with at least two blanks before it. "  --threshold VALUE"
    // has 19 characters and gets 9 blanks; "  --forecast-grid-code VALUE" has 28, so its meaning
    // begins on the next line.
    line = line.size() < kColumn - 1 ? line + std::string(kColumn - line.size(), ' ')
                                     : line + '\n' + indent;
    // The meaning and its default as words, each line filled to the width.
    std::string words(option.meaning);
    if (!shown_default.empty()) words += " (default " + std::string(shown_default) + ")";
    std::size_t column = kColumn;
    bool first = true;
    for (std::size_t start = 0; start < words.size();) {
      std::size_t end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      const std::size_t length = end - start;
      // The 1 is the blank before the word. At column 90 a word of 5 ends exactly at 96 and stays,
      // while one of 6 moves to a new line. The first word is never wrapped, because the line is
      // already at the indent.
      if (!first && column + 1 + length > kWidth) {
        line += '\n' + indent;
        column = kColumn;
      } else if (!first) {
        line += ' ';
        ++column;
      }
      line += words.substr(start, length);
      column += length;
      first = false;
      // After the last word this steps past the end of the text, which ends the loop.
      start = end + 1;
    }
    out += line + '\n';
  }
  return out;
}

// Returns copies of the descriptions, in table order and without the setters.
std::vector<CaseOption> case_options() {
  std::vector<CaseOption> options;
  for (const OptionEntry& entry : entries()) options.push_back(entry.option);
  return options;
}

// Accepts underscores for hyphens like set_case_option. The result points into the table, so the
// caller must not delete it.
const CaseOption* find_case_option(std::string_view name) {
  const OptionEntry* entry = find_entry(name);
  return entry == nullptr ? nullptr : &entry->option;
}

// An empty result means the value was stored. An unknown name is reported in the same form as a
// refused value, so callers can treat both alike. Settings that write the same field take effect
// in the order of the calls, the last one standing.
std::string set_case_option(CaseInput& input, std::string_view name, std::string_view value) {
  const OptionEntry* entry = find_entry(name);
  if (entry == nullptr) return "is not a setting of a case";
  return entry->set(value, input);
}

}  // namespace rainobj
