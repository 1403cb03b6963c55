// rainobj-verify: the run of rainobj on files and settings named on the command line, with the
// pairs as CSV or JSON and a map of the case as SVG. With no option it behaves as rainobj in
// the current folder (object files and report byte for byte).
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/run_error.h"
#include "run/run.h"
#include "outputs/case_map.h"
#include "rainobj_verify/options.h"
#include "outputs/output_files.h"
#include "outputs/pair_table.h"

namespace {

constexpr std::string_view kProgram = "rainobj-verify";

int fail(const std::string& message) {
  std::cout.flush();
  std::cerr << kProgram << ": " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rainobj;
  using namespace rainobj::verify;

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedCommandLine command = parse_command_line(args);
  switch (command.action) {
    case ParsedCommandLine::Action::kRefuse:
      std::cerr << kProgram << ": " << command.error << " (see " << kProgram << " --help)\n";
      return 2;
    case ParsedCommandLine::Action::kHelp:
      std::cout << usage_text();
      return 0;
    case ParsedCommandLine::Action::kRun:
      break;
  }
  const VerifyOptions& options = command.options;

  std::error_code error;
  std::filesystem::create_directories(options.settings.output_dir, error);
  if (error) {
    return fail("cannot create the output folder " + options.settings.output_dir.string() + ": " +
                error.message());
  }

  // Several station tables: too large for the stack.
  auto run = std::make_unique<RunStorage>();
  run->settings = options.settings;
  run->warnings = &std::cerr;
  try {
    run_verification(*run, std::cout);
  } catch (const RunError& stop) {
    return fail(stop.what());
  }
  std::cout.flush();
  if (!std::cout) return fail("cannot write the report to standard output");

  // Only a completed run gets these.
  try {
    const std::vector<PairRecord> pairs = pair_records(*run);
    if (options.csv_file) write_file_replacing(*options.csv_file, pairs_csv(pairs));
    if (options.json_file) write_file_replacing(*options.json_file, pairs_json(*run, pairs));
    if (options.svg_file) write_file_replacing(*options.svg_file, case_map_svg(*run));
  } catch (const RunError& stop) {
    return fail(stop.what());
  }
  return 0;
}
