// Free-format ("list-directed") reading of numeric records, as station files and the station
// list are written: items separated by blanks, tabs or a comma, records read across line ends.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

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
  // Reads the whole file. Throws RunError "<file>: cannot open ..." when it cannot be read;
  // a missing file is never created.
  static FreeFormatReader open_file(const std::filesystem::path& path);

  // Skip read of one text item: the first item of the next line that holds one (a blank line
  // holds none and is passed over), its first 10 characters into `item`; the rest of that line
  // is dropped. Returns kReadOk or kReadEndOfFile. An empty item (a line starting with a comma)
  // or a slash leaves `item` unchanged.
  int read_text_item(std::string& item);

  // Reads values.size() numbers, starting on a new line and continuing across line ends; the
  // rest of the last line is then dropped. A slash ends the record early and empty fields skip
  // a number: the numbers not given keep the values `values` held. Repeat forms r*c and r*.
  // A record cut short by end of file returns kReadEndOfFile.
  int read_record(std::span<float> values);

  // 1-based line of the last item looked at (for messages).
  int line_number() const;
  // The offending text after a read returned kReadBadItem.
  std::string_view bad_item() const;
  const std::string& name() const { return name_; }

 private:
  std::string text_;
  std::string name_;
  std::size_t pos_ = 0;        // next byte to read
  int line_ = 1;               // line of pos_
  int item_line_ = 0;          // line of the last item looked at
  std::string bad_item_;
  // Further state is the implementation's.
  struct Repeat {
    int remaining = 0;
    bool empty = false;
    float value = 0.0f;
  } repeat_;
};

}  // namespace rainobj
