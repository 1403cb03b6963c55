// The values of a diamond 4 grid the fast way, for the common file that holds nothing but plain
// decimals.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace rainobj {

// Reads `count` values from `text` when it holds exactly that many items, each [sign] digits
// [. digits] with at most 7 digits in all and at most 10 after the point, separated by blanks,
// tabs and line ends, and nothing else. Returns false otherwise (the free-format reader then
// reads the text, with its repeat forms, exponents, slashes and messages). When it returns
// true, `values` holds exactly what the free-format reader gives for the same text.
bool read_plain_values(std::string_view text, std::size_t count, std::vector<float>& values);

}  // namespace rainobj
