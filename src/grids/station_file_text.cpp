// Interpolated sides written as station files: the observed file's layout, every value in the
// shortest text that reads back as the same float, so rainobj run on the file verifies exactly
// what the grid run verified.
#include <charconv>

#include "rainobj/rainobj.h"

namespace rainobj {
namespace {

void append_number(std::string& out, float x) {
  char buf[48];
  const auto result = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, result.ptr);
}

// The title stays on line 1: a control byte (a newline or carriage return in a file's name
// would start another header line) becomes '?'; other bytes, GBK ones included, stay.
void append_title(std::string& out, std::string_view title) {
  for (const char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    out += byte < 0x20 || byte == 0x7f ? '?' : c;
  }
}

}  // namespace

std::string station_file_text(const std::vector<StationRecord>& records, std::string_view title) {
  std::string out = "diamond 3 ";
  append_title(out, title);
  out += "\n0 0 0 0 0\n0\n1 25 0\n1 ";
  out += std::to_string(records.size());
  out += '\n';
  for (const StationRecord& r : records) {
    append_number(out, r.station_id);
    out += ' ';
    append_number(out, r.lon);
    out += ' ';
    append_number(out, r.lat);
    out += ' ';
    append_number(out, r.altitude);
    out += ' ';
    append_number(out, r.precip);
    out += '\n';
  }
  return out;
}

}  // namespace rainobj
