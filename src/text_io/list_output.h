// Default list output: every line begins with one blank, an integer takes 12 columns, a text that
// follows a number is preceded by one blank, a line holds at most 80 characters and what does
// not fit continues on a new line that again begins with a blank.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rainobj {

using ListItem = std::variant<std::string_view, int>;

// The lines of one list output statement, without line ends. No items: one line holding a blank.
std::vector<std::string> list_output(std::initializer_list<ListItem> items);

}  // namespace rainobj
