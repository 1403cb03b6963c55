// rainobj-verify: the run of rainobj on files and settings named on the command line, with the
// pairs as CSV or JSON and a map of the case as SVG. With no option it behaves as rainobj in
// the current folder (object files and report byte for byte).
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "outputs/writing_observer.h"
#include "rainobj/rainobj.h"
#include "rainobj_verify/options.h"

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
    case ParsedCommandLine::Action::kVersion:
      std::cout << kProgram << ' ' << version() << '\n';
      return 0;
    case ParsedCommandLine::Action::kRun:
      break;
  }
  const VerifyOptions& options = command.options;

  std::error_code error;
  std::filesystem::create_directories(options.output_dir, error);
  if (error) {
    return fail("cannot create the output folder " + options.output_dir.string() + ": " +
                error.message());
  }

  try {
    WritingObserver observer(options.output_dir, std::cerr);
    const CaseResult result = verify_case(options.input, &observer);
    std::cout << result.report(options.utf8_captions);
    std::cout.flush();
    if (!std::cout) return fail("cannot write the report to standard output");

    // Only a completed run gets these.
    if (options.csv_file) write_file_replacing(*options.csv_file, pairs_csv(result));
    if (options.json_file) {
      write_file_replacing(*options.json_file, pairs_json(result, options.output_dir.string()));
    }
    if (options.svg_file) write_file_replacing(*options.svg_file, case_map_svg(result));
  } catch (const RunError& stop) {
    return fail(stop.what());
  }
  // The run names the step where memory ran out; only the report and the extra outputs are left.
  catch (const std::bad_alloc&) {
    return fail("out of memory while writing the report or the outputs");
  }
  return 0;
}
