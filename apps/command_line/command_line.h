// The command line as rainobj's programs read it: long options `--name VALUE` or
// `--name=VALUE`, flags, -h / --help and --version, and the words that are no option (file
// names). Each program says which options it has and what they do; this file turns the words
// into those calls, and refuses an unknown option, a flag given a value and an option left
// without one in one line, which the program prints as `program: line (see program --help)`.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rainobj/rainobj.h"

namespace rainobj::command_line {

// An option a program has: whether it takes a value, and what it does with it.
struct Option {
  bool takes_value = true;
  // An error text without the option's name ("needs a file name"), empty when accepted.
  std::function<std::string(std::string_view value)> set;
};

// What a program takes on its command line.
struct Grammar {
  // The option called `name` (without "--"), or nothing when the program has none of that name.
  std::function<std::optional<Option>(std::string_view name)> find_option;
  // A word that is no option (it does not start with "--", or is "--" alone); an error text
  // (the whole line), empty when accepted.
  std::function<std::string(std::string_view word)> take_word;
};

struct Reading {
  bool help = false;     // -h or --help was given
  bool version = false;  // --version was given
  std::string error;     // why the first word refused was refused; empty when all were read
};

// Reads `args` (the words after the program's name) in order, each option's setter called as
// its option comes; stops at the first refusal. A value is the rest of the word after "=", or
// the next word unless that starts with "--" ("--radius --csv x" is a forgotten value).
Reading read_command_line(std::span<const std::string_view> args, const Grammar& grammar);

// Whether `name` is a case setting of the library's table (--merge-rate-obs), which each
// program sets with set_case_option. Hyphens only on the command line: "merge_rate_obs" is not.
bool is_case_setting(std::string_view name);

// A take_word that keeps every word as a file name in `files`, in order; an empty word is
// refused ("an empty argument").
std::function<std::string(std::string_view word)> file_names(
    std::vector<std::filesystem::path>& files);

// A command that refuses its command line with `error`, every other field at its default.
// `Command` has `action` (an Action with kRefuse) and `error`.
template <typename Command>
Command refused(std::string error) {
  Command command;
  command.action = Command::Action::kRefuse;
  command.error = std::move(error);
  return command;
}

// 'value', as the messages quote what was given.
std::string in_quotes(std::string_view value);

}  // namespace rainobj::command_line
