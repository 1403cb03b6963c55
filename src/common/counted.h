// A count with its noun for messages and pages: "1 pair", "2 pairs".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rainobj {

inline std::string counted(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace rainobj
