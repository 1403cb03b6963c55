// Text helpers, and how every output file is put on disk: replaced through a temporary file,
// or written into when the name is a character device or FIFO.
#include "outputs/output_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/run_error.h"
#include "rainobj/outputs.h"

namespace rainobj {

std::string shortest_real(float value) {
  if (!std::isfinite(value)) return {};
  char buffer[32];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string shortest_real(double value) {
  // Beyond the float range the conversion would be undefined; as a float it is infinite.
  if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(FLT_MAX)) return {};
  return shortest_real(static_cast<float>(value));
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at text[i], or 0 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string valid_utf8(std::string_view text, bool xml) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t length = utf8_sequence_length(text, i);
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    const unsigned char b0 = static_cast<unsigned char>(text[i]);
    if (xml && b0 < 0x20 && b0 != '\t' && b0 != '\n' && b0 != '\r') {
      out += kReplacement;
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

std::string json_string(std::string_view text) {
  const std::string utf8 = valid_utf8(text);
  std::string out = "\"";
  for (const char c : utf8) {
    const unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string xml_text(std::string_view text) {
  const std::string utf8 = valid_utf8(text, true);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

[[noreturn]] void fail(const std::filesystem::path& target, int error) {
  throw RunError("cannot write " + target.string() + ": " + std::strerror(error),
                 RunError::Kind::kCannotWrite, error);
}

[[noreturn]] void fail(const std::filesystem::path& target, const std::string& why, int error) {
  throw RunError("cannot write " + target.string() + ": " + why, RunError::Kind::kCannotWrite,
                 error);
}

// Every byte of `content` to `fd`; false with errno set when a write fails.
bool write_all(int fd, std::string_view content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return true;
}

// SIGINT, SIGTERM and SIGHUP held back in this thread while a temporary file exists: one that
// arrives meanwhile acts once the file is in place or the temporary removed, so an interrupted
// program never leaves a temporary behind and still ends by that signal.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

constexpr std::string_view kTemporaryMark = ".tmp-XXXXXX";

// ".<name>.tmp-XXXXXX" beside the target, hidden and never named like an output. Near the
// folder's name-length limit the name part is cut so that the temporary still fits.
std::string temporary_template(const std::filesystem::path& target) {
  const std::filesystem::path dir = target.parent_path();
  long name_max = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = 255;
  std::string leaf = target.filename().string();
  const std::size_t room = static_cast<std::size_t>(name_max) - 1 - kTemporaryMark.size();
  if (leaf.size() > room) leaf.resize(room);
  return (dir / ("." + leaf + std::string(kTemporaryMark))).string();
}

// A character device or FIFO already at the name is written into, never replaced: /dev/null
// discards, /dev/tty shows, a FIFO feeds its reader.
void write_into(const std::filesystem::path& target, std::string_view content) {
  // Non-blocking open: a FIFO that nobody reads fails at once instead of waiting forever.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENXIO) fail(target, "no process is reading the FIFO", ENXIO);
    fail(target, errno);
  }
  struct stat st {};
  // Replaced by something else since it was looked at: never written into blindly.
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    fail(target, "changed while it was being opened", EAGAIN);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (!write_all(fd, content)) {
    const int error = errno;
    ::close(fd);
    fail(target, error);
  }
  if (::close(fd) != 0) fail(target, errno);
}

void replace_through_temporary(const std::filesystem::path& target, std::string_view content) {
  const SignalsHeld held;
  std::string temp = temporary_template(target);
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail(target, errno);
  // mkstemp creates the file private (0600); give it the usual mode, as any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));

  const auto give_up = [&](int error) {
    ::unlink(temp.c_str());
    fail(target, error);
  };
  if (!write_all(fd, content)) {
    const int error = errno;
    ::close(fd);
    give_up(error);
  }
  // On disk before the rename, so a crash never leaves a renamed but empty file.
  if (::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    give_up(error);
  }
  if (::close(fd) != 0) give_up(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) give_up(errno);
}

}  // namespace

void write_file_replacing(const std::filesystem::path& target, std::string_view content) {
  struct stat st {};
  // stat follows a symbolic link: one that leads to a device or FIFO is written through, one
  // that leads to a regular file (or nowhere) is itself replaced and its target left alone.
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return write_into(target, content);
    if (S_ISDIR(st.st_mode)) fail(target, EISDIR);
    if (!S_ISREG(st.st_mode)) {
      fail(target,
           std::string(S_ISBLK(st.st_mode) ? "a block device" : "a socket") +
               " is never written (only regular files, character devices and FIFOs)",
           EINVAL);
    }
  } else if (errno != ENOENT) {
    fail(target, errno);
  }
  replace_through_temporary(target, content);
}

void write_standard_output(std::string_view content, std::string_view what) {
  if (!write_all(STDOUT_FILENO, content)) {
    const int error = errno;
    throw RunError(
        "cannot write " + std::string(what) + " to standard output: " + std::strerror(error),
        RunError::Kind::kCannotWrite, error);
  }
}

void write_object_files(const CaseResult& result, const std::filesystem::path& folder) {
  for (const ObjectFile file : kObjectFiles) {
    write_file_replacing((folder / object_file_name(file)).lexically_normal(),
                         result.object_file(file));
  }
}

}  // namespace rainobj
