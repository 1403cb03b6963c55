// The one reader of the programs' command lines: its cases on a small grammar whose calls are
// written down, then the same words given to rainobj-verify, rainobj-season and rainobj-events,
// which must answer in one voice (and keep what each does with a repeated option).
#include "command_line/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "rainobj_events/options.h"
#include "rainobj_season/options.h"
#include "rainobj_verify/options.h"

namespace rainobj::command_line {
namespace {

// Options "out" (a value) and "quiet" (a flag); every call written as "name=value" or "word".
struct Recorder {
  std::vector<std::string> calls;
  Grammar grammar() {
    return Grammar{[this](std::string_view name) -> std::optional<Option> {
                     if (name != "out" && name != "quiet") return std::nullopt;
                     return Option{name == "out",
                                   [this, name](std::string_view value) -> std::string {
                                     if (value == "bad") return "is bad: " + in_quotes(value);
                                     calls.push_back(std::string(name) + "=" + std::string(value));
                                     return {};
                                   }};
                   },
                   [this](std::string_view word) -> std::string {
                     if (word == "stop") return "a word refused";
                     calls.push_back(std::string(word));
                     return {};
                   }};
  }
};

struct TokenCase {
  std::vector<std::string_view> args;
  std::vector<std::string> calls;  // the calls made, in order, up to a refusal
  std::string error;
  bool help = false;
  bool version = false;
};

TEST(CommandLine, EachFormOfAWordAndEachRefusal) {
  const TokenCase cases[] = {
      {{"--out=d"}, {"out=d"}, ""},
      {{"--out", "d"}, {"out=d"}, ""},
      // "=" splits at the first one; an empty value is the setter's to judge.
      {{"--out=a=b"}, {"out=a=b"}, ""},
      {{"--out="}, {"out="}, ""},
      {{"--out", ""}, {"out="}, ""},
      // A value may look like a short option or a negative number, not like a long option.
      {{"--out", "-h"}, {"out=-h"}, ""},
      {{"--out", "-1"}, {"out=-1"}, ""},
      {{"--out"}, {}, "--out needs a value"},
      {{"--quiet", "--out"}, {"quiet="}, "--out needs a value"},
      {{"--out", "--quiet"}, {}, "--out needs a value"},
      {{"--quiet=1"}, {}, "--quiet takes no value"},
      {{"--quiet", "x"}, {"quiet=", "x"}, ""},
      // A near name is still unknown: no guess is made for the user.
      {{"--outt", "d"}, {}, "unknown option '--outt'"},
      {{"--ou=d"}, {}, "unknown option '--ou'"},
      {{"--help=1"}, {}, "unknown option '--help'"},
      // Repeated: each is set in its turn; what a second one means is the program's.
      {{"--out", "a", "--out=b", "--quiet", "--quiet"}, {"out=a", "out=b", "quiet=", "quiet="}, ""},
      // The first refusal stops the reading; the setter's words follow the option's name.
      {{"--out", "bad", "--outt"}, {}, "--out is bad: 'bad'"},
      {{"a", "stop", "--outt"}, {"a"}, "a word refused"},
      // Words that are no long option: one or two characters, or one dash.
      {{"-", "--", "-x", ""}, {"-", "--", "-x", ""}, ""},
      {{"-h", "--version"}, {}, "", true, true},
      {{"--help", "--out", "d"}, {"out=d"}, "", true, false},
      {{"--version", "--outt"}, {}, "unknown option '--outt'", false, true},
  };
  for (const TokenCase& c : cases) {
    std::string shown;
    for (const std::string_view a : c.args) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    Recorder recorder;
    const Reading reading = read_command_line(c.args, recorder.grammar());
    EXPECT_EQ(reading.error, c.error);
    EXPECT_EQ(recorder.calls, c.calls);
    EXPECT_EQ(reading.help, c.help);
    EXPECT_EQ(reading.version, c.version);
  }
}

TEST(CommandLine, CaseSettingsByTheirHyphenedNamesOnly) {
  EXPECT_TRUE(is_case_setting("merge-rate-obs"));
  EXPECT_TRUE(is_case_setting("fcst-grid"));
  EXPECT_FALSE(is_case_setting("merge_rate_obs"));
  EXPECT_FALSE(is_case_setting("merge-rate"));
  EXPECT_FALSE(is_case_setting("out"));
}

// The three programs' refusals of the same words, without the program's name.
struct ProgramCase {
  std::vector<std::string_view> args;
  std::string verify, season, events;
};

TEST(CommandLine, TheProgramsRefuseInOneVoice) {
  const ProgramCase cases[] = {
      {{"--radius"}, "--radius needs a value", "--radius needs a value", "--radius needs a value"},
      {{"--radius", "--out", "d"},
       "--radius needs a value",
       "--radius needs a value",
       "--radius needs a value"},
      {{"--radiu", "3"},
       "unknown option '--radiu'",
       "unknown option '--radiu'",
       "unknown option '--radiu'"},
      {{"--merge_rate_obs=0.3"},
       "unknown option '--merge_rate_obs'",
       "unknown option '--merge_rate_obs'",
       "unknown option '--merge_rate_obs'"},
      {{"--radius=x"},
       "--radius is not a number: 'x'",
       "--radius is not a number: 'x'",
       "--radius is not a number: 'x'"},
      {{"--quiet=1"},
       "unknown option '--quiet'",
       "--quiet takes no value",
       "--quiet takes no value"},
      {{"--out"}, "--out needs a value", "--out needs a value", "--out needs a value"},
      {{"--out="},
       "--out needs a file name",
       "--out needs a folder name",
       "--out needs a folder name"},
      {{"--basemap="},
       "--basemap needs a folder of GSHHG files or none",
       "--basemap needs a folder of GSHHG files or none",
       "--basemap needs a folder of GSHHG files or none"},
      // A word that is no option: rainobj-verify takes every input by an option.
      {{"x.csv", "--radiu"},
       "unexpected argument 'x.csv' (every input is given by an option)",
       "unknown option '--radiu'",
       "unknown option '--radiu'"},
      {{""},
       "unexpected argument '' (every input is given by an option)",
       "an empty argument",
       "an empty argument"},
      {{"--threshold", "10,25", "x.csv", "--out", "d"},
       "unexpected argument 'x.csv' (every input is given by an option)",
       "",
       "--threshold takes one threshold here (no list)"},
  };
  for (const ProgramCase& c : cases) {
    std::string shown;
    for (const std::string_view a : c.args) shown += "[" + std::string(a) + "]";
    SCOPED_TRACE(shown);
    EXPECT_EQ(verify::parse_command_line(c.args).error, c.verify);
    EXPECT_EQ(season::parse_command_line(c.args).error, c.season);
    EXPECT_EQ(events::parse_command_line(c.args).error, c.events);
  }
}

// A repeated option: the last value wins, but a member file adds a member.
TEST(CommandLine, RepeatedOptionsAsEachProgramTakesThem) {
  const std::vector<std::string_view> verify_args = {
      "--radius",      "1",  "--radius=3",       "--out",  "a",     "--out", "b",
      "--fcst-member", "m0", "--fcst-member=m1", "--utf8", "--utf8"};
  const verify::ParsedCommandLine verify = verify::parse_command_line(verify_args);
  ASSERT_EQ(verify.error, "");
  EXPECT_EQ(verify.options.input.settings.radius, 3.0f);
  EXPECT_EQ(verify.options.output_dir, "b");
  EXPECT_EQ(verify.options.member_files, (std::vector<std::filesystem::path>{"m0", "m1"}));
  EXPECT_TRUE(verify.options.utf8_captions);

  const std::vector<std::string_view> season_args = {
      "cases.csv", "--out",       "a",     "--out=b",     "--jobs", "2",       "--jobs",
      "4",         "--threshold", "10,25", "--threshold", "50",     "--quiet", "--quiet"};
  const season::SeasonCommand season = season::parse_command_line(season_args);
  ASSERT_EQ(season.error, "");
  EXPECT_EQ(season.output_dir, "b");
  EXPECT_EQ(season.options.jobs, 4);
  EXPECT_TRUE(season.defaults.thresholds.empty());  // the list replaced by one threshold
  EXPECT_EQ(season.defaults.settings.threshold, 50.0f);
  EXPECT_TRUE(season.quiet);

  const std::vector<std::string_view> events_args = {
      "seq.csv", "--out",           "a",        "--out", "b",        "--link-rate",
      "0.5",     "--link-rate=0.4", "--radius", "1",     "--radius", "2.5"};
  const events::EventsCommand events = events::parse_command_line(events_args);
  ASSERT_EQ(events.error, "");
  EXPECT_EQ(events.output_dir, "b");
  EXPECT_EQ(events.settings.link_rate, 0.4f);
  EXPECT_EQ(events.defaults.settings.radius, 2.5f);
}

}  // namespace
}  // namespace rainobj::command_line
