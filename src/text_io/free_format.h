// Free-format ("list-directed") reading of numeric records, as station files and the station
// list are written: items separated by blanks, tabs or a comma, records read across line ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "rainobj/rainobj.h"

namespace rainobj {

// Read status, as the readers keep it: 0 after a good read, negative at end of file, positive
// for an item that is not a number.
inline constexpr int kReadOk = 0;
inline constexpr int kReadEndOfFile = -1;
inline constexpr int kReadBadItem = 1;

class FreeFormatReader {
 public:
  // `name` is used in messages only.
  FreeFormatReader(std::string text, std::string name);
  // Reads the whole file and closes it. Throws RunError as read_input_file does (cannot be
  // opened, not a regular file, more than `max_bytes`); a missing file is never created.
  static FreeFormatReader open_file(const std::filesystem::path& path,
                                    std::uint64_t max_bytes = kDefaultMaxInputBytes);

  // Skip read of one text item: the first item of the next line that holds one (a blank line
  // holds none and is passed over), its first 10 characters into `item`, padded with blanks to
  // 10; the rest of that line is dropped. Returns kReadOk or kReadEndOfFile. An empty item (a
  // line starting with a comma) or a slash leaves `item` unchanged.
  int read_text_item(std::string& item);

  // Reads values.size() numbers, starting on a new line and continuing across line ends; the
  // rest of the last line is then dropped. A slash ends the record early and empty fields skip
  // a number: the numbers not given keep the values `values` held. Repeat forms r*c and r*.
  // A record cut short by end of file returns kReadEndOfFile.
  int read_record(std::span<float> values);

  // How many numbers the last read_record took, empty fields included: on a record cut short
  // by the end of the file or a bad item, how far it got.
  std::size_t record_count() const { return record_count_; }
  // 1-based line where the last record read began (its first item, an empty field included).
  std::int64_t record_line() const { return record_line_; }
  // The text being read, and the offset of the next byte (at a line start between reads): a
  // caller may read a long run of plain values itself from there (see diamond4_values).
  const std::string& text() const { return text_; }
  std::size_t offset() const { return pos_; }

  // 1-based line of the last item looked at (for messages).
  std::int64_t line_number() const;
  // The offending item after a read returned kReadBadItem, fit for a one-line message:
  // printable ASCII as is, other bytes as \xNN, cut after 40 bytes.
  std::string_view bad_item() const;
  const std::string& name() const { return name_; }

 private:
  static constexpr std::size_t kTextItemLength = 10;

  void consume_line_end();
  void skip_rest_of_line();
  std::string_view next_token();
  int bad(std::string_view token);

  std::string text_;
  std::string name_;
  std::size_t pos_ = 0;  // next byte to read; always at a line start between reads
  // 64 bits: a file within the input size limit can hold more than 2^31 lines.
  std::int64_t line_ = 1;       // line of pos_
  std::int64_t item_line_ = 0;  // line of the last item looked at
  std::string bad_item_;
  std::string scratch_;  // cleaned copy of an item for strtof
  std::size_t record_count_ = 0;
  std::int64_t record_line_ = 0;
};

// Where a reader stopped, kept so that the warning can be worded later with a count that is
// only known then (the stations a threshold keeps).
struct ReadStop {
  std::string file;
  std::int64_t item_line = 0;  // line_number()
  std::string item;            // bad_item()
  std::int64_t record_line = 0;
  std::size_t record_count = 0;
};
ReadStop read_stop(const FreeFormatReader& in);

// The warning of a read that stopped at a bad item: file, line, item, and `count` `what`
// ("12 stations kept").
Warning bad_item_warning(const ReadStop& at, std::int64_t count, std::string_view what);
inline Warning bad_item_warning(const FreeFormatReader& in, std::int64_t count,
                                std::string_view what) {
  return bad_item_warning(read_stop(in), count, what);
}
// The warning of a read that met the end of the file inside a record of `numbers` numbers
// (record_count() > 0): the record is left out; `count` `what` as above.
Warning cut_record_warning(const ReadStop& at, std::size_t numbers, std::int64_t count,
                           std::string_view what);
inline Warning cut_record_warning(const FreeFormatReader& in, std::size_t numbers,
                                  std::int64_t count, std::string_view what) {
  return cut_record_warning(read_stop(in), numbers, count, what);
}

}  // namespace rainobj
