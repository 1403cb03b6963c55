// Reading an input file whole.
#include "text_io/input_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/run_error.h"

namespace rainobj {

std::string read_input_file(const std::filesystem::path& path) {
  const std::string name = path.string();
  // "rb" never creates the file.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"),
                                                       &std::fclose);
  if (!file) {
    const int error = errno;
    throw RunError("cannot open " + name + ": " + std::strerror(error), RunError::Kind::kCannotOpen,
                   error);
  }
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, file.get());
    text.append(buf, n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(file.get())) {
    // A folder opens on some systems and fails on the first read.
    const int error = errno;
    throw RunError("cannot read " + name + ": " + std::strerror(error), RunError::Kind::kCannotRead,
                   error);
  }
  return text;
}

}  // namespace rainobj
