// The programs' one voice: every message on standard error as `program: what failed: why`,
// and the answers to a command line that asks for no run (--help, --version, a refusal).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rainobj::command_line {

// The words after the program's name.
std::vector<std::string_view> arguments(int argc, char** argv);

// A run or an output that failed: the message after what standard output holds; 1.
int report_failure(std::string_view program, const std::string& message);
// A command line refused: the message and where to look; 2.
int report_refusal(std::string_view program, const std::string& message);
// An input refused before anything is written (a table, a shard's file, an output that is an
// input): the message alone; 2.
int report_bad_input(std::string_view program, const std::string& message);

// `text` on standard output: 0, or 1 when standard output cannot take it ("cannot write
// `what` to standard output", as a full disk or a closed pipe leaves it).
int print_answer(std::string_view program, const std::string& text, std::string_view what);
// "program 1.1.0" as --version prints it.
std::string version_line(std::string_view program);

// A program's main: the command line read by `parse`; --help (`usage`), --version and a refusal
// answered here, every other command handed to `run`. The exit status. `Command` has `action`
// (an Action with kRefuse, kHelp and kVersion) and `error`.
template <typename Command>
int run_program(std::string_view program, int argc, char** argv,
                Command (*parse)(std::span<const std::string_view>), std::string (*usage)(),
                int (*run)(const Command&)) {
  const Command command = parse(arguments(argc, argv));
  using Action = typename Command::Action;
  if (command.action == Action::kRefuse) return report_refusal(program, command.error);
  if (command.action == Action::kHelp) return print_answer(program, usage(), "the help");
  if (command.action == Action::kVersion) {
    return print_answer(program, version_line(program), "the version");
  }
  return run(command);
}

}  // namespace rainobj::command_line
