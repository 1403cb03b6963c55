// rainobj: object-based verification of a heavy-precipitation forecast at rain gauges.
// Reads "12072208.000", "12072020.036" and "sta2513.dat" from the working folder, writes
// "com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt" there and prints the pair report.
#include <signal.h>

#include <iostream>
#include <new>
#include <string>
#include <string_view>

#include "outputs/output_files.h"
#include "outputs/output_paths.h"
#include "outputs/writing_observer.h"
#include "rainobj/rainobj.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::cout
          << "usage: rainobj [--help | --version]\n"
             "Runs in the working folder: reads the observed file 12072208.000, the forecast\n"
             "file 12072020.036 and the station list sta2513.dat, writes com_ob.txt,\n"
             "com_ec.txt, mat_ob.txt and mat_ec.txt and prints the pair report (GBK).\n"
             "Other files, thresholds and formats: rainobj-verify --help\n"
             "\n"
             "Information:\n"
             "  -h, --help                show this text\n"
             "  --version                 show the version\n"
             "\n"
             "Exit status: 0 done, 1 the run or an output failed or an object file is one of\n"
             "the inputs (message on standard error), 2 an argument was given (nothing touched).\n";
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::cout << "rainobj " << rainobj::version() << '\n';
      return 0;
    }
    std::cerr
        << "rainobj: takes no arguments (see rainobj --help, or rainobj-verify for options)\n";
    return 2;
  }
  // A closed pipe is a write error with a message, not a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  const rainobj::CaseInput input;
  // The fixed names differ, but a link or a second hard link can make an object file one of the
  // inputs: refused before anything is written.
  std::vector<rainobj::NamedPath> inputs = {
      {input.observed.path().string(), input.observed.path()},
      {input.forecast.path().string(), input.forecast.path()},
      {input.station_list.path().string(), input.station_list.path()}};
  std::vector<rainobj::NamedPath> outputs;
  for (const rainobj::ObjectFile file : rainobj::kObjectFiles) {
    const std::string name(rainobj::object_file_name(file));
    outputs.push_back({name, name});
  }
  if (const std::string clash = rainobj::output_collision(inputs, outputs); !clash.empty()) {
    std::cerr << "rainobj: " << clash << "; nothing was written\n";
    return 1;
  }
  try {
    rainobj::WritingObserver observer("rainobj", ".", std::cerr, false);
    const rainobj::CaseResult result = rainobj::verify_case(input, &observer);
    rainobj::write_standard_output(result.report(), "the report");
  } catch (const rainobj::RunError& error) {
    std::cerr << "rainobj: " << error.what() << '\n';
    return 1;
  }
  // The run names the step where memory ran out; only the report is left.
  catch (const std::bad_alloc&) {
    std::cerr << "rainobj: out of memory while writing the report\n";
    return 1;
  }
  return 0;
}
