// The tokenizer every program shares; what each option means stays with its program.
#include "command_line/command_line.h"

namespace rainobj::command_line {

std::string in_quotes(std::string_view value) { return "'" + std::string(value) + "'"; }

Reading read_command_line(std::span<const std::string_view> args, const Grammar& grammar) {
  Reading reading;
  // Returns the reading as it stands: help or version seen before the refused word stay set, so a
  // caller has to look at error first.
  const auto refuse = [&reading](std::string error) {
    reading.error = std::move(error);
    return reading;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      // Reading goes on after a help or version word, so a later bad word is still refused.
      reading.help = true;
      continue;
    }
    if (arg == "--version") {
      reading.version = true;
      continue;
    }
    // "--" alone and words with a single hyphen, such as "-q", go to take_word, since only -h is
    // known as a short option.
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      if (std::string error = grammar.take_word(arg); !error.empty()) return refuse(error);
      continue;
    }
    const std::string_view body = arg.substr(2);
    // Only the first "=" splits the word: "--out=a=b" gives the name "out" and the value "a=b".
    // Without one, find gives npos and the name is the whole body.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const std::string option_name = "--" + std::string(name);
    const std::optional<Option> option = grammar.find_option(name);
    if (!option) return refuse("unknown option " + in_quotes(option_name));
    std::string_view value;
    if (equals != std::string_view::npos) {
      if (!option->takes_value) return refuse(option_name + " takes no value");
      value = body.substr(equals + 1);
    } else if (option->takes_value) {
      // Only a double hyphen marks a forgotten value, so "-1" is still taken as one.
      if (i + 1 >= args.size() || args[i + 1].substr(0, 2) == "--") {
        return refuse(option_name + " needs a value");
      }
      // Moves i past the value, or the loop would read it again as a word of its own.
      value = args[++i];
    }
    // A flag's setter runs too, with an empty value.
    if (const std::string error = option->set(value); !error.empty()) {
      return refuse(option_name + " " + error);
    }
  }
  return reading;
}

std::function<std::string(std::string_view word)> file_names(
    std::vector<std::filesystem::path>& files) {
  // The returned function holds a reference to files, so the vector must outlive it.
  return [&files](std::string_view word) -> std::string {
    if (word.empty()) return "an empty argument";
    files.emplace_back(std::string(word));
    return {};
  };
}

bool is_case_setting(std::string_view name) {
  return name.find('_') == std::string_view::npos && find_case_option(name) != nullptr;
}

}  // namespace rainobj::command_line
