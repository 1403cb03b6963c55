// The four object files. Each file is built in memory, written to a temporary file beside its
// final name and renamed into place, so a failed write leaves no half-written file and keeps
// the one an earlier run wrote.
#include "text_io/object_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "common/run_error.h"
#include "text_io/fixed_layout.h"
#include "text_io/list_output.h"

namespace rainobj {
namespace {

// "diamond 3 " and the caption in GBK.
constexpr std::string_view kCaptionComOb =
    "diamond 3 \xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA";  // 观测降水目标
constexpr std::string_view kCaptionComEc =
    "diamond 3 \xD4\xA4\xB1\xA8\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA";  // 预报降水目标
constexpr std::string_view kCaptionMatOb =
    "diamond 3 \xC5\xE4\xB6\xD4\xBA\xF3\xB9\xDB\xB2\xE2\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA";  // 配对后观测降水目标
constexpr std::string_view kCaptionMatEc =
    "diamond 3 \xC5\xE4\xB6\xD4\xBA\xF3\xD4\xA4\xB1\xA8\xBD\xB5\xCB\xAE\xC4\xBF\xB1\xEA";  // 配对后预报降水目标

constexpr std::string_view kLineEnd = "\r\n";

void append_list_line(std::string& out, std::initializer_list<ListItem> items) {
  for (const std::string& line : list_output(items)) {
    out += line;
    out += kLineEnd;
  }
}

// Header and station lines of the rows 1..nsta of sta; irow ends at nsta + 1 (1 for none).
std::string object_file_text(RunStorage& run, std::string_view caption) {
  std::string out;
  out.reserve(static_cast<std::size_t>(run.nsta > 0 ? run.nsta : 0) * 40 + 200);
  append_list_line(out, {caption});
  append_list_line(out, {"98 08 21 08 -2"});
  append_list_line(out, {"0"});
  append_list_line(out, {"1     25      0"});
  out += fixed_integer(1LL, 3);
  out += fixed_integer(static_cast<long long>(run.nsta), 8);
  out += kLineEnd;
  for (run.irow = 1; run.irow <= run.nsta; ++run.irow) {
    // The precipitation comes before the object number, unlike the table's column order.
    const int r = run.irow;
    out += fixed_integer(run.sta.station_id(r), 6);
    out += fixed_real(run.sta.lon(r), 8, 1);
    out += fixed_real(run.sta.lat(r), 8, 1);
    out += fixed_real(run.sta.value(r), 8, 1);
    out += fixed_real(run.sta.object_no(r), 8, 2);
    out += kLineEnd;
  }
  return out;
}

[[noreturn]] void fail(const std::string& name, int error) {
  throw RunError("cannot write " + name + ": " + std::strerror(error));
}

// Creates a temporary file beside `target` that no other writer uses; returns its descriptor.
int create_temporary(const std::filesystem::path& target, std::string& temp_name) {
  static unsigned counter = 0;
  const std::filesystem::path dir = target.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string leaf = "." + target.filename().string() + ".tmp-" +
                             std::to_string(static_cast<long>(::getpid())) + "-" +
                             std::to_string(counter++);
    temp_name = (dir / leaf).string();
    const int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Writes `text` as the file `target`, atomically: the previous file stays until the new one is
// complete on disk.
void replace_file(const std::filesystem::path& target, const std::string& text) {
  const std::string name = target.string();
  std::string temp_name;
  const int fd = create_temporary(target, temp_name);
  if (fd < 0) fail(name, errno);

  int error = 0;
  std::size_t done = 0;
  while (done < text.size() && error == 0) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      error = errno;
    } else if (n == 0) {
      error = EIO;
    }
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp_name.c_str(), name.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp_name.c_str());
    fail(name, error);
  }
}

void write_object_file(RunStorage& run, const StationTable& table, int row_count,
                       const char* file_name, std::string_view caption) {
  run.nsta = row_count;
  run.sta = table;                 // the whole table, rows beyond the count included
  run.sta.ensure_rows(run.nsta);   // a count beyond the table reads zero rows, never past it
  const std::string text = object_file_text(run, caption);
  replace_file((run.settings.output_dir / file_name).lexically_normal(), text);
}

}  // namespace

void WRITE_COM_OB(RunStorage& run) {
  write_object_file(run, run.sta_ob, run.nrow_ob, "com_ob.txt", kCaptionComOb);
}

void WRITE_COM_EC(RunStorage& run) {
  write_object_file(run, run.sta_ec, run.nrow_ec, "com_ec.txt", kCaptionComEc);
}

void WRITE_MAT_OB(RunStorage& run) {
  write_object_file(run, run.sta_ob, run.nrow_ob, "mat_ob.txt", kCaptionMatOb);
}

void WRITE_MAT_EC(RunStorage& run) {
  write_object_file(run, run.sta_ec, run.nrow_ec, "mat_ec.txt", kCaptionMatEc);
}

}  // namespace rainobj
