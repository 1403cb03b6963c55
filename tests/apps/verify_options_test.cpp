// Command line of rainobj-verify: defaults, both value forms, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "rainobj_verify/options.h"

namespace rainobj::verify {
namespace {

// Feeds argument lists to the command line parser without starting the program, and checks the
// action it chooses, the options it fills in and the exact text of a refusal. The helper takes a
// vector by value so that a test can pass a braced list of literals. A run is expected to carry
// usable options, a refusal one complete message. The number readers behind the options are also
// tested directly, for rounding and range.
ParsedCommandLine parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(VerifyOptions, NoOptionIsTheFixedRun) {
  const ParsedCommandLine command = parse({});
  ASSERT_EQ(command.action, ParsedCommandLine::Action::kRun);
  const VerifyOptions& o = command.options;
  const Settings& s = o.input.settings;
  EXPECT_EQ(o.input.observed.path(), "12072208.000");
  EXPECT_EQ(o.input.forecast.path(), "12072020.036");
  EXPECT_EQ(o.input.station_list.path(), "sta2513.dat");
  EXPECT_EQ(o.output_dir, ".");
  // Exact comparison of floats is intended here and below: a default or a parsed value must be the
  // very float that the literal gives.
  EXPECT_EQ(s.threshold, 50.0f);
  EXPECT_EQ(s.merge_rate_obs, 0.3f);
  EXPECT_EQ(s.merge_rate_fcst, 0.2f);
  EXPECT_EQ(s.min_rate, 0.3f);
  EXPECT_EQ(s.radius, 2.0f);
  EXPECT_EQ(s.forecast_grid_code, 0);
  EXPECT_FALSE(s.missing_value.has_value());
  EXPECT_FALSE(o.utf8_captions);
  // An output file that was not asked for is an empty optional, not an empty name.
  EXPECT_FALSE(command.options.csv_file || command.options.json_file || command.options.svg_file);
}

TEST(VerifyOptions, EveryOptionInBothForms) {
  for (const bool joined : {false, true}) {
    // The arguments are built at run time, so something must own their text while the parser's
    // views refer to it.
    std::vector<std::string> storage;
    const auto add = [&](std::string_view name, std::string_view value) {
      if (joined) {
        storage.push_back("--" + std::string(name) + "=" + std::string(value));
      } else {
        storage.push_back("--" + std::string(name));
        storage.push_back(std::string(value));
      }
    };
    add("obs", "obs 1.000");
    add("fcst", "f.036");
    add("stations", "list.dat");
    add("out", "out dir");
    add("threshold", "25");
    // The values also probe the edges: 1 is the highest merge rate allowed, radius 0 the lowest,
    // .25 has no leading digit, and -7 must be taken as a value although it begins with a dash.
    add("merge-rate-obs", "1");
    add("merge-rate-fcst", ".25");
    add("min-rate", "0.5");
    add("radius", "0");
    add("forecast-grid-code", "-7");
    add("missing", "9999.0");
    add("csv", "p.csv");
    add("json", "p.json");
    add("svg", "m.svg");
    add("case-csv", "c.csv");
    add("basemap", "gshhg dir");
    // Added outside the helper because this option takes no value, and --utf8=yes is refused.
    storage.push_back("--utf8");
    // The views are made only after the last push_back. Earlier ones could dangle, because a
    // growing vector moves its strings and with them the characters of short ones.
    const std::vector<std::string_view> args(storage.begin(), storage.end());

    const ParsedCommandLine command = parse_command_line(args);
    ASSERT_EQ(command.action, ParsedCommandLine::Action::kRun) << command.error;
    const VerifyOptions& o = command.options;
    EXPECT_EQ(o.input.observed.path(), "obs 1.000");
    EXPECT_EQ(o.input.forecast.path(), "f.036");
    EXPECT_EQ(o.input.station_list.path(), "list.dat");
    EXPECT_EQ(o.output_dir, "out dir");
    EXPECT_EQ(o.case_csv_file, "c.csv");
    EXPECT_EQ(o.input.settings.threshold, 25.0f);
    EXPECT_EQ(o.input.settings.merge_rate_obs, 1.0f);
    EXPECT_EQ(o.input.settings.merge_rate_fcst, 0.25f);
    EXPECT_EQ(o.input.settings.min_rate, 0.5f);
    EXPECT_EQ(o.input.settings.radius, 0.0f);
    EXPECT_EQ(o.input.settings.forecast_grid_code, -7);
    // Asserted, since the next line dereferences the optional.
    ASSERT_TRUE(o.input.settings.missing_value.has_value());
    EXPECT_EQ(*o.input.settings.missing_value, 9999.0f);
    EXPECT_TRUE(o.utf8_captions);
    EXPECT_EQ(o.csv_file, "p.csv");
    EXPECT_EQ(o.json_file, "p.json");
    EXPECT_EQ(o.svg_file, "m.svg");
    EXPECT_EQ(o.basemap.folder, "gshhg dir");
    EXPECT_FALSE(o.basemap.none);
  }
}

TEST(VerifyOptions, BasemapNoneOrAFolderAndByDefaultTheUsualPlace) {
  // Only the exact word none switches the basemap off, and a folder of that name is reached as
  // ./none. --svg is given each time because --basemap is refused without it.
  EXPECT_TRUE(parse({"--svg", "m.svg", "--basemap", "none"}).options.basemap.none);
  const BasemapSource folder = parse({"--svg", "m.svg", "--basemap=./none"}).options.basemap;
  EXPECT_EQ(folder.folder, "./none");
  EXPECT_FALSE(folder.none);
  const BasemapSource usual = parse({"--svg", "m.svg"}).options.basemap;
  // The default is an empty folder name with none still false, so code reading this must not take
  // an empty folder to mean that no basemap is wanted.
  EXPECT_TRUE(usual.folder.empty());
  EXPECT_FALSE(usual.none);
}

TEST(VerifyOptions, ValuesMayLookLikeNegativeNumbersAndTheLastOneWins) {
  // A repeated option replaces its earlier value, so 0.1 wins over -1.5. Repeating a number within
  // one list, as in 10,25,10, is an error instead.
  const ParsedCommandLine command =
      parse({"--threshold", "-1.5", "--threshold=0.1", "--missing", "-9"});
  ASSERT_EQ(command.action, ParsedCommandLine::Action::kRun) << command.error;
  EXPECT_EQ(command.options.input.settings.threshold, 0.1f);
  EXPECT_EQ(*command.options.input.settings.missing_value, -9.0f);
}

TEST(VerifyOptions, StandardOutputNoReportAndInputSize) {
  const ParsedCommandLine command =
      parse({"--svg", "-", "--no-report", "--max-input-size", "512M"});
  ASSERT_EQ(command.action, ParsedCommandLine::Action::kRun) << command.error;
  EXPECT_EQ(command.options.svg_file, "-");
  EXPECT_TRUE(command.options.no_report);
  // Suffixes are powers of 1024: 512M is 512 x 2^20 = 536870912 bytes. The 64-bit type is needed
  // for the default below, as 4 shifted by 30 does not fit in 32 bits.
  EXPECT_EQ(command.options.input.max_input_bytes, std::uint64_t{512} << 20);
  EXPECT_EQ(parse({}).options.input.max_input_bytes, std::uint64_t{4} << 30);
  // A number without a suffix counts bytes, and k may be of either case. 16777215T is (2^24 - 1) x
  // 2^40, the most whole T that fit in 64 bits. One more makes 2^64 and is among the refusals
  // below.
  const std::pair<std::string_view, std::uint64_t> sizes[] = {
      {"1", 1},
      {"1k", 1024},
      {"3K", 3072},
      {"2G", std::uint64_t{2} << 30},
      {"16777215T", std::uint64_t{16777215} << 40},
      {"18446744073709551615", UINT64_MAX}};
  for (const auto& [text, bytes] : sizes) {
    EXPECT_EQ(parse({"--max-input-size", text}).options.input.max_input_bytes, bytes) << text;
  }
}

TEST(VerifyOptions, Help) {
  EXPECT_EQ(parse({"--help"}).action, ParsedCommandLine::Action::kHelp);
  // Help is still chosen when valid options come before it.
  EXPECT_EQ(parse({"--radius", "1", "-h"}).action, ParsedCommandLine::Action::kHelp);
  EXPECT_NE(usage_text().find("--forecast-grid-code"), std::string::npos);
}

// The views point at string literals, which live as long as the program, so the table owns no
// text.
struct Refusal {
  std::vector<std::string_view> args;
  std::string_view message;
};

TEST(VerifyOptions, BadCommandLinesAreRefusedWithOneLine) {
  // Messages quote the part at fault, not the whole list: 10,25, ends in an empty item and is
  // reported as ''. Duplicates are found by value, so 1 and 1.0 clash, as do p95 and p95.0. A name
  // that starts with two dashes is not taken as a value, so --obs followed by --fcst lacks one.
  // --map-threshold 25 alone fails because the default threshold is 50.
  const Refusal cases[] = {
      {{"--radius", "-0.5"}, "--radius must not be negative: '-0.5'"},
      {{"--fss-radius", "0.5,,2"}, "--fss-radius is not a list of numbers: '0.5,,2'"},
      {{"--fss-radius=1,-1"}, "--fss-radius must be 0 or more: '-1'"},
      {{"--fss-radius", "1,2,1.0"}, "--fss-radius names a radius twice: '1.0'"},
      {{"--merge-rate-obs", "0"}, "--merge-rate-obs must lie in (0, 1]: '0'"},
      {{"--merge-rate-fcst=1.01"}, "--merge-rate-fcst must lie in (0, 1]: '1.01'"},
      {{"--min-rate", "-0.3"}, "--min-rate must lie in (0, 1]: '-0.3'"},
      {{"--min-rate", "nan"}, "--min-rate is not a number: 'nan'"},
      {{"--threshold", "fifty"}, "--threshold is not a number: 'fifty'"},
      {{"--threshold", "50mm"}, "--threshold is not a number: '50mm'"},
      {{"--threshold=inf"}, "--threshold is not a number: 'inf'"},
      {{"--threshold", "1e39"}, "--threshold is not a number: '1e39'"},
      {{"--threshold", "0x32"}, "--threshold is not a number: '0x32'"},
      {{"--threshold", " 50"}, "--threshold is not a number: ' 50'"},
      {{"--threshold="}, "--threshold is not a number: ''"},
      {{"--missing", "none"}, "--missing is not a number: 'none'"},
      {{"--threshold", "10,,25"}, "--threshold is not a number: ''"},
      {{"--threshold", "10,25,"}, "--threshold is not a number: ''"},
      {{"--threshold", "10, 25"}, "--threshold is not a number: ' 25'"},
      {{"--threshold", "10,25,10"}, "--threshold is given twice: '10'"},
      {{"--threshold", "10,25", "--map-threshold", "50"},
       "--map-threshold must be one of the thresholds of --threshold"},
      {{"--map-threshold", "25"}, "--map-threshold must be one of the thresholds of --threshold"},
      {{"--threshold", "p101"}, "--threshold is not a percentile from p0 to p100: 'p101'"},
      {{"--threshold", "10,p-1"}, "--threshold is not a percentile from p0 to p100: 'p-1'"},
      {{"--threshold", "p"}, "--threshold is not a percentile from p0 to p100: 'p'"},
      {{"--threshold", "match"}, "--threshold is not a number: 'match'"},
      {{"--threshold", "p95,p95.0"}, "--threshold is given twice: 'p95.0'"},
      {{"--fcst-threshold", "most"}, "--fcst-threshold is not a number: 'most'"},
      {{"--fcst-threshold", "pinf"},
       "--fcst-threshold is not a percentile from p0 to p100: 'pinf'"},
      {{"--forecast-grid-code", "1.0"}, "--forecast-grid-code is not an integer: '1.0'"},
      {{"--forecast-grid-code", "99999999999"},
       "--forecast-grid-code is not an integer: '99999999999'"},
      {{"--basemap", "none"}, "--basemap needs --svg (the map is the only output drawn on one)"},
      {{"--svg", "m.svg", "--basemap="}, "--basemap needs a folder of GSHHG files or none"},
      {{"--radius"}, "--radius needs a value"},
      {{"--obs", "--fcst", "f"}, "--obs needs a value"},
      {{"--csv="}, "--csv needs a file name"},
      {{"--utf8=yes"}, "--utf8 takes no value"},
      {{"--no-report=1"}, "--no-report takes no value"},
      {{"--csv", "-", "--json=-"},
       "only one of --csv, --json, --svg and --case-csv can be - (standard output)"},
      {{"--max-input-size", "0"},
       "--max-input-size is not a size of 1 byte or more (such as 4G): '0'"},
      {{"--max-input-size", "4GB"},
       "--max-input-size is not a size of 1 byte or more (such as 4G): '4GB'"},
      {{"--max-input-size", "-1"},
       "--max-input-size is not a size of 1 byte or more (such as 4G): '-1'"},
      {{"--max-input-size", "16777216T"},
       "--max-input-size is not a size of 1 byte or more (such as 4G): '16777216T'"},
      {{"--thresold", "25"}, "unknown option '--thresold'"},
      {{"-t", "25"}, "unexpected argument '-t' (every input is given by an option)"},
      {{"obs.000"}, "unexpected argument 'obs.000' (every input is given by an option)"},
      // A refusal wins over a help request that comes with it.
      {{"--help", "--radius=-1"}, "--radius must not be negative: '-1'"},
  };
  for (const Refusal& c : cases) {
    const ParsedCommandLine command = parse(c.args);
    EXPECT_EQ(command.action, ParsedCommandLine::Action::kRefuse) << c.message;
    // The whole message is compared, so a change of wording in the parser must be made here too.
    EXPECT_EQ(command.error, c.message);
  }
}

TEST(VerifyOptions, RealsAreReadAsTheStationFilesNumbers) {
  // The readers return an optional. These checks compare the value, while EXPECT_FALSE asks only
  // whether there is one, so a valid 0 is not mistaken for a refusal.
  EXPECT_EQ(parse_real("50"), 50.0f);
  EXPECT_EQ(parse_real("5."), 5.0f);
  EXPECT_EQ(parse_real(".5"), 0.5f);
  EXPECT_EQ(parse_real("+2.5e1"), 25.0f);
  // Correctly rounded to float, not through double.
  EXPECT_EQ(parse_real("0.3"), 0.3f);
  // 16777217 is 2^24 + 1, midway between the floats 16777216 and 16777218, and the tie goes to the
  // even one.
  EXPECT_EQ(parse_real("16777217"), 16777216.0f);
  // Too small for a float: zero, like the station files; too large: refused.
  EXPECT_EQ(parse_real("1e-50"), 0.0f);
  // The largest float is about 3.4e38, so this is out of range on the negative side.
  EXPECT_FALSE(parse_real("-1e39"));
  // The whole text must be a number: reading 1 and stopping at the comma, or ignoring the space
  // after 50, would hide a typing error.
  EXPECT_FALSE(parse_real("1,5"));
  EXPECT_FALSE(parse_real("50 "));
  EXPECT_EQ(parse_integer("+3"), 3);
  // The lowest int has no positive counterpart, so reading the digits as an int first and negating
  // afterwards would overflow. The same digits without the sign are refused next.
  EXPECT_EQ(parse_integer("-2147483648"), std::numeric_limits<int>::min());
  EXPECT_FALSE(parse_integer("2147483648"));
  EXPECT_FALSE(parse_integer("3 "));
  // Empty text is no number and must not turn into 0.
  EXPECT_FALSE(parse_integer(""));
}

}  // namespace
}  // namespace rainobj::verify
