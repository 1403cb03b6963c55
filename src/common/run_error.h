// A failure that ends the run: a station file or the station list that cannot be opened or
// ends inside its header, an output file that cannot be written. The message names the file.
#pragma once

#include <stdexcept>
#include <string>

namespace rainobj {

class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace rainobj
