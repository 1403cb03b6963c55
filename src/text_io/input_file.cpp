// Reading an input file whole, only when it is a regular file of bounded size.
#include "text_io/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/run_error.h"

namespace rainobj {

namespace {

[[noreturn]] void cannot_open(const std::string& name, int error) {
  throw RunError("cannot open " + name + ": " + std::strerror(error), RunError::Kind::kCannotOpen,
                 error);
}

[[noreturn]] void cannot_read(const std::string& name, const std::string& why, int error) {
  throw RunError("cannot read " + name + ": " + why, RunError::Kind::kCannotRead, error);
}

std::string file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

[[noreturn]] void too_large(const std::string& name, std::uint64_t max_bytes) {
  cannot_read(name, "larger than the input size limit of " + std::to_string(max_bytes) + " bytes",
              EFBIG);
}

// Regular and within the limit; `st` is the file's status (symbolic links followed).
void check_status(const std::string& name, const struct stat& st, std::uint64_t max_bytes) {
  if (!S_ISREG(st.st_mode)) {
    cannot_read(name, "not a regular file (" + file_kind(st.st_mode) + ")",
                S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) too_large(name, max_bytes);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

void check_input_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const std::string name = path.string();
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) cannot_open(name, errno);
  check_status(name, st, max_bytes);
}

std::string read_input_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const std::string name = path.string();
  // Without O_CREAT the file is never created; O_NONBLOCK keeps the open of a FIFO without a
  // writer from waiting forever (it is then refused as not a regular file).
  const Descriptor file(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    const int error = errno;
    // A socket cannot be opened at all: say what it is rather than "No such device".
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) check_status(name, st, max_bytes);
    cannot_open(name, error);
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) cannot_read(name, std::strerror(errno), errno);
  check_status(name, st, max_bytes);

  std::string text;
  text.reserve(static_cast<std::size_t>(st.st_size));
  // The size may change while reading (a file still being written, /proc): the limit holds for
  // what is read, not for what fstat said.
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(file.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      cannot_read(name, std::strerror(error), error);
    }
    if (n == 0) break;
    if (static_cast<std::uint64_t>(n) > max_bytes - text.size()) too_large(name, max_bytes);
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace rainobj
