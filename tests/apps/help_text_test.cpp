// Every program's --help and --version: a usage line, the options in groups with a description
// column that no option runs into, --version named, the exit statuses; --version prints the
// program's name and version.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "support/program_run.h"

namespace {

using rainobj::testing::ChildResult;
using rainobj::testing::run_in;
using rainobj::testing::ScratchFolder;

struct Program {
  const char* name;
  const char* path;
};

const Program kPrograms[] = {{"rainobj", RAINOBJ_EXE},
                             {"rainobj-verify", VERIFY_EXE},
                             {"rainobj-season", SEASON_EXE},
                             {"rainobj-events", EVENTS_EXE},
                             {"make-sample", MAKE_SAMPLE_EXE}};

TEST(HelpText, EveryProgramHasUsageGroupsVersionAndExitStatus) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchFolder scratch;
    const ChildResult help = run_in(scratch, p.path, {"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind(std::string("usage: ") + p.name, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("\nInformation:\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("  --version "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 "), std::string::npos) << help.out;
    // An option line: the option (and its value) then two blanks or more before the
    // description, or nothing after it (the description on the next line).
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("  -", 0) != 0 || line.find(", --obs-time") != std::string::npos) continue;
      const std::size_t gap = line.find("  ", 2);
      const std::size_t words_end = line.find(' ', line.find(' ', 2) + 1);
      EXPECT_TRUE(gap != std::string::npos || words_end == std::string::npos) << line;
      if (gap != std::string::npos) {
        EXPECT_LE(gap, words_end) << line;
      }
    }
    const ChildResult version = run_in(scratch, p.path, {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out.rfind(std::string(p.name) + " ", 0), 0u) << version.out;
  }
}

// A help or version that cannot be written (a full disk) is a failure, said on standard error,
// never exit status 0.
TEST(HelpText, AnAnswerThatCannotBeWrittenFails) {
  for (const Program& p : kPrograms) {
    if (std::string(p.name) == "rainobj" || std::string(p.name) == "make-sample") continue;
    SCOPED_TRACE(p.name);
    ScratchFolder scratch;
    for (const auto& [option, what] :
         {std::pair{"--help", "the help"}, {"--version", "the version"}}) {
      const ChildResult run = run_in(
          scratch, "/bin/sh", {"-c", "exec \"$0\" " + std::string(option) + " >/dev/full", p.path});
      EXPECT_EQ(run.status, 1) << option;
      EXPECT_EQ(run.err, std::string(p.name) + ": cannot write " + what + " to standard output\n");
    }
  }
}

// Help is read in a terminal of 96 columns: no line of any program's help passes them.
TEST(HelpText, NoLinePassesNinetySixColumns) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    ScratchFolder scratch;
    const ChildResult help = run_in(scratch, p.path, {"--help"});
    ASSERT_EQ(help.status, 0) << help.err;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      std::size_t columns = 0;  // characters, not bytes
      for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LE(columns, 96u) << line;
    }
  }
}

// rainobj-events reads no station list unless given one, and takes each time's files from its
// table (rainobj's fixed files are no default there): its help says so.
TEST(HelpText, EventsNamesNoDefaultFiles) {
  ScratchFolder scratch;
  const ChildResult help = run_in(scratch, EVENTS_EXE, {"--help"});
  for (const char* fixed : {"sta2513.dat", "12072208.000", "12072020.036"}) {
    EXPECT_EQ(help.out.find(fixed), std::string::npos) << fixed << "\n" << help.out;
  }
  for (const char* shown : {"station list of the network (default none: areas 0.0)",
                            "observed station file (default the obs column of SEQUENCE.csv)",
                            "forecast station file (default the fcst column of SEQUENCE.csv)"}) {
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown << "\n" << help.out;
  }
}

// The case settings are the defaults of every case: the season's help shows each one's default.
TEST(HelpText, SeasonShowsTheCaseSettingsDefaults) {
  ScratchFolder scratch;
  const ChildResult help = run_in(scratch, SEASON_EXE, {"--help"});
  for (const char* shown : {"(default 50.0)", "(default 0.3)", "(default 0.2)", "(default 2.0)",
                            "(default bilinear)", "(default two-stage)", "(default none)"}) {
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown << "\n" << help.out;
  }
}

}  // namespace
