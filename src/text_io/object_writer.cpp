// The four object files, built in memory; the run hands each to its observer as soon as it is
// made, which puts it on disk.
#include "text_io/object_writer.h"

#include <string>
#include <string_view>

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

// Header and station lines of the rows 1..nsta of sta.
std::string object_file_text(const StationTable& sta, int nsta, std::string_view caption) {
  std::string out;
  out.reserve(static_cast<std::size_t>(nsta > 0 ? nsta : 0) * 40 + 200);
  append_list_line(out, {caption});
  append_list_line(out, {"98 08 21 08 -2"});
  append_list_line(out, {"0"});
  append_list_line(out, {"1     25      0"});
  out += fixed_integer(1LL, 3);
  out += fixed_integer(static_cast<long long>(nsta), 8);
  out += kLineEnd;
  for (int r = 1; r <= nsta; ++r) {
    // The precipitation comes before the object number, unlike the table's column order.
    out += fixed_integer(sta.station_id(r), 6);
    out += fixed_real(sta.lon(r), 8, 1);
    out += fixed_real(sta.lat(r), 8, 1);
    out += fixed_real(sta.value(r), 8, 1);
    out += fixed_real(sta.object_no(r), 8, 2);
    out += kLineEnd;
  }
  return out;
}

std::string_view caption_of(ObjectFile file) {
  switch (file) {
    case ObjectFile::kComOb: return kCaptionComOb;
    case ObjectFile::kComEc: return kCaptionComEc;
    case ObjectFile::kMatOb: return kCaptionMatOb;
    case ObjectFile::kMatEc: return kCaptionMatEc;
  }
  return kCaptionComOb;
}

// Copies the table into sta as the method's writers do, and hands the file to the observer.
void write_object_file(RunStorage& run, const StationTable& table, int row_count, ObjectFile file) {
  run.nsta = row_count;
  run.sta = table;                // the whole table, rows beyond the count included
  run.sta.ensure_rows(run.nsta);  // a count beyond the table reads zero rows, never past it
  run.irow = run.nsta + 1;
  if (run.observer != nullptr) {
    run.observer->on_object_file(file, object_file_text(run.sta, run.nsta, caption_of(file)));
  }
}

}  // namespace

std::string_view object_file_name(ObjectFile file) {
  switch (file) {
    case ObjectFile::kComOb: return "com_ob.txt";
    case ObjectFile::kComEc: return "com_ec.txt";
    case ObjectFile::kMatOb: return "mat_ob.txt";
    case ObjectFile::kMatEc: return "mat_ec.txt";
  }
  return "com_ob.txt";
}

std::string object_file_bytes(const StationTable& table, int nrows, ObjectFile file) {
  StationTable rows = table;
  rows.ensure_rows(nrows);  // a count beyond the table reads zero rows, never past it
  return object_file_text(rows, nrows, caption_of(file));
}

void WRITE_COM_OB(RunStorage& run) {
  write_object_file(run, run.sta_ob, run.nrow_ob, ObjectFile::kComOb);
}

void WRITE_COM_EC(RunStorage& run) {
  write_object_file(run, run.sta_ec, run.nrow_ec, ObjectFile::kComEc);
}

void WRITE_MAT_OB(RunStorage& run) {
  write_object_file(run, run.sta_ob, run.nrow_ob, ObjectFile::kMatOb);
}

void WRITE_MAT_EC(RunStorage& run) {
  write_object_file(run, run.sta_ec, run.nrow_ec, ObjectFile::kMatEc);
}

}  // namespace rainobj
