/*
 * Turns the outcome of a command into text on a stream and the exit status that main returns: 1
 * for a failed run or output, 2 for refused arguments or input. Answers go to standard output and
 * messages to standard error. print_answer falls back on report_failure when its write does not
 * succeed.
 */
#include "command_line/program_voice.h"

#include <iostream>

#include "rainobj/rainobj.h"

namespace rainobj::command_line {

std::vector<std::string_view> arguments(int argc, char** argv) {
  // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
  // past the end.
  return std::vector<std::string_view>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

int report_failure(std::string_view program, const std::string& message) {
  // Flushed first, so that text still buffered comes out ahead of the message.
  std::cout.flush();
  std::cerr << program << ": " << message << '\n';
  return 1;
}

int report_refusal(std::string_view program, const std::string& message) {
  std::cerr << program << ": " << message << " (see " << program << " --help)\n";
  return 2;
}

int report_bad_input(std::string_view program, const std::string& message) {
  std::cerr << program << ": " << message << '\n';
  return 2;
}

int print_answer(std::string_view program, const std::string& text, std::string_view what) {
  // The flush comes before the test, because a full disk may show only when the buffer is really
  // written.
  std::cout << text << std::flush;
  if (std::cout) return 0;
  return report_failure(program, "cannot write " + std::string(what) + " to standard output");
}

std::string version_line(std::string_view program) {
  return std::string(program) + ' ' + std::string(version()) + '\n';
}

}  // namespace rainobj::command_line
