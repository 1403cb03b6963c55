// rainobj: object-based verification of a heavy-precipitation forecast at rain gauges.
// Reads "12072208.000", "12072020.036" and "sta2513.dat" from the working folder, writes
// "com_ob.txt", "com_ec.txt", "mat_ob.txt", "mat_ec.txt" there and prints the pair report.
#include <iostream>
#include <new>
#include <string_view>

#include "outputs/writing_observer.h"
#include "rainobj/rainobj.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    const std::string_view arg = argv[1];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::cout << "usage: rainobj\n"
                   "Runs in the working folder: reads the observed file 12072208.000, the forecast\n"
                   "file 12072020.036 and the station list sta2513.dat, writes com_ob.txt,\n"
                   "com_ec.txt, mat_ob.txt and mat_ec.txt and prints the pair report (GBK).\n"
                   "Other files, thresholds and formats: rainobj-verify --help\n";
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::cout << "rainobj " << rainobj::version() << '\n';
      return 0;
    }
    std::cerr << "rainobj: takes no arguments (see rainobj --help, or rainobj-verify for options)\n";
    return 2;
  }
  try {
    rainobj::WritingObserver observer(".", std::cerr);
    const rainobj::CaseResult result = rainobj::verify_case(rainobj::CaseInput{}, &observer);
    std::cout << result.report();
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "rainobj: cannot write the report to standard output\n";
      return 1;
    }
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
