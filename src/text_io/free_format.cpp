// Free-format reading of station files and the station list. The whole file is held in memory
// and read in one forward pass: every byte is looked at a bounded number of times, so a file of
// a million lines or a single line of many megabytes reads in linear time. Any byte value is
// safe; a byte that cannot belong to a number makes its item a bad item.
#include "text_io/free_format.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "common/run_error.h"
#include "text_io/input_file.h"

namespace rainobj {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters that end an unquoted item.
bool ends_item(char c) { return is_blank(c) || is_line_end(c) || c == ',' || c == '/'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Powers of ten that are exact in a float.
constexpr float kExactPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                  1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int kMaxExactPower = 10;
constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 24;

// Parses one number item into `out`; false when the item is not a number. `scratch` is
// reused storage for the cleaned copy handed to strtof.
//
// Forms: [sign] digits [. digits] [exponent], at least one digit, exponent being E, e, D or d
// followed by an optionally signed integer, or a sign directly followed by digits (1.0+5);
// or [sign] INF, INFINITY or NAN in any case.
bool parse_number(std::string_view item, float& out, std::string& scratch) {
  const char* p = item.data();
  const char* const end = p + item.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end) return false;

  if (!is_digit(*p) && *p != '.') {
    const std::string_view word(p, static_cast<std::size_t>(end - p));
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
      out = negative ? -std::numeric_limits<float>::infinity()
                     : std::numeric_limits<float>::infinity();
      return true;
    }
    if (equals_ignoring_case(word, "nan")) {
      out = std::copysign(std::numeric_limits<float>::quiet_NaN(), negative ? -1.0f : 1.0f);
      return true;
    }
    return false;
  }

  // Mantissa: up to 19 significant digits are gathered for the exact fast path below.
  const char* const mantissa_begin = p;
  std::uint64_t m = 0;
  int significant = 0;
  long long scale = 0;  // power of ten that the gathered digits are to be multiplied by
  bool digits_lost = false;
  bool any_digit = false;
  for (; p < end && is_digit(*p); ++p) {
    any_digit = true;
    const int d = *p - '0';
    if (m == 0 && d == 0) continue;
    if (significant < 19) {
      m = m * 10 + static_cast<std::uint64_t>(d);
      ++significant;
    } else {
      ++scale;
      digits_lost = digits_lost || d != 0;
    }
  }
  if (p < end && *p == '.') {
    ++p;
    for (; p < end && is_digit(*p); ++p) {
      any_digit = true;
      const int d = *p - '0';
      if (m == 0 && d == 0) {
        --scale;
        continue;
      }
      if (significant < 19) {
        m = m * 10 + static_cast<std::uint64_t>(d);
        ++significant;
        --scale;
      } else {
        digits_lost = digits_lost || d != 0;
      }
    }
  }
  if (!any_digit) return false;
  const char* const mantissa_end = p;

  // Exponent.
  bool exponent_negative = false;
  const char* exponent_digits = nullptr;
  long long exponent = 0;
  if (p < end) {
    if (*p == 'E' || *p == 'e' || *p == 'D' || *p == 'd')
      ++p;
    else if (*p != '+' && *p != '-')
      return false;
    if (p < end && (*p == '+' || *p == '-')) {
      exponent_negative = *p == '-';
      ++p;
    }
    exponent_digits = p;
    if (p == end) return false;
    for (; p < end; ++p) {
      if (!is_digit(*p)) return false;
      if (exponent < 1000000) exponent = exponent * 10 + (*p - '0');
    }
  }

  if (m == 0) {
    out = negative ? -0.0f : 0.0f;
    return true;
  }
  const long long k = scale + (exponent_negative ? -exponent : exponent);
  if (!digits_lost && m <= kMaxExactMantissa && k >= -kMaxExactPower && k <= kMaxExactPower) {
    // Both operands are exact floats, so one multiplication or division rounds correctly.
    const float fm = static_cast<float>(m);
    float v = k < 0 ? fm / kExactPowers[-k] : fm * kExactPowers[k];
    out = negative ? -v : v;
    return true;
  }

  // Everything else goes to strtof, on a copy spelled the way it expects.
  scratch.clear();
  if (negative) scratch.push_back('-');
  scratch.append(mantissa_begin, static_cast<std::size_t>(mantissa_end - mantissa_begin));
  if (exponent_digits != nullptr) {
    scratch.push_back('e');
    if (exponent_negative) scratch.push_back('-');
    scratch.append(exponent_digits, static_cast<std::size_t>(end - exponent_digits));
  }
  // strtof gives +-HUGE_VALF on overflow and the nearest subnormal or zero on underflow; both
  // are the values wanted, so its ERANGE is not an error here.
  const int saved_errno = errno;
  char* parsed_end = nullptr;
  const float v = std::strtof(scratch.c_str(), &parsed_end);
  errno = saved_errno;
  if (parsed_end != scratch.c_str() + scratch.size()) return false;
  out = v;
  return true;
}

// Repeat count of an item r*...: a positive integer, saturated (no record is that long).
bool parse_repeat_count(std::string_view digits, int& count) {
  if (digits.empty()) return false;
  long long r = 0;
  for (char c : digits) {
    if (!is_digit(c)) return false;
    if (r < INT_MAX) r = r * 10 + (c - '0');
  }
  if (r <= 0) return false;
  count = r > INT_MAX ? INT_MAX : static_cast<int>(r);
  return true;
}

// The item as it can be shown in a one-line message: printable ASCII kept, other bytes as \xNN,
// long items cut.
std::string printable(std::string_view item) {
  constexpr std::size_t kShown = 40;
  std::string out;
  for (std::size_t i = 0; i < item.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(item[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  if (item.size() > kShown) out += "...";
  return out;
}

}  // namespace

FreeFormatReader::FreeFormatReader(std::string text, std::string name)
    : text_(std::move(text)), name_(std::move(name)) {}

FreeFormatReader FreeFormatReader::open_file(const std::filesystem::path& path,
                                             std::uint64_t max_bytes) {
  return FreeFormatReader(read_input_file(path, max_bytes), path.string());
}

ReadStop read_stop(const FreeFormatReader& in) {
  return ReadStop{in.name(), in.line_number(), std::string(in.bad_item()), in.record_line(),
                  in.record_count()};
}

Warning bad_item_warning(const ReadStop& at, std::int64_t count, std::string_view what) {
  Warning w;
  w.kind = Warning::Kind::kBadItem;
  w.file = at.file;
  w.line = at.item_line;
  w.item = at.item;
  w.count = count;
  w.text = w.file + ": line " + std::to_string(w.line) + ": item \"" + w.item +
           "\" is not a number; reading stopped there, " + std::to_string(count) + " " +
           std::string(what);
  return w;
}

Warning cut_record_warning(const ReadStop& at, std::size_t numbers, std::int64_t count,
                           std::string_view what) {
  Warning w;
  w.kind = Warning::Kind::kCutRecord;
  w.file = at.file;
  w.line = at.record_line;
  w.count = count;
  w.text = w.file + ": line " + std::to_string(w.line) + ": the file ends inside a record (" +
           std::to_string(at.record_count) + " of " + std::to_string(numbers) +
           " numbers); it is left out, " + std::to_string(count) + " " + std::string(what);
  return w;
}

std::int64_t FreeFormatReader::line_number() const { return item_line_; }

std::string_view FreeFormatReader::bad_item() const { return bad_item_; }

void FreeFormatReader::consume_line_end() {
  // CR LF, LF and a lone CR each end one line.
  if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
}

void FreeFormatReader::skip_rest_of_line() {
  const std::size_t size = text_.size();
  while (pos_ < size && !is_line_end(text_[pos_])) ++pos_;
  if (pos_ < size) consume_line_end();
}

std::string_view FreeFormatReader::next_token() {
  const std::size_t begin = pos_;
  const std::size_t size = text_.size();
  while (pos_ < size && !ends_item(text_[pos_])) ++pos_;
  return std::string_view(text_).substr(begin, pos_ - begin);
}

int FreeFormatReader::read_text_item(std::string& item) {
  const std::size_t size = text_.size();
  for (;;) {
    while (pos_ < size && is_blank(text_[pos_])) ++pos_;
    if (pos_ == size) return kReadEndOfFile;
    if (is_line_end(text_[pos_])) {
      consume_line_end();  // a blank line holds no item
      continue;
    }
    break;
  }
  item_line_ = line_;
  const char first = text_[pos_];
  if (first == ',' || first == '/') {
    // An empty item, or a slash ending the read: the line counts, the item keeps its value.
    skip_rest_of_line();
    return kReadOk;
  }
  std::string text;
  if (first == '\'' || first == '"') {
    // A quoted item; a doubled quote stands for one. It ends at its line.
    ++pos_;
    while (pos_ < size && !is_line_end(text_[pos_])) {
      const char c = text_[pos_++];
      if (c == first) {
        if (pos_ < size && text_[pos_] == first) {
          ++pos_;
        } else {
          break;
        }
      }
      if (text.size() < kTextItemLength) text.push_back(c);
    }
  } else {
    const std::string_view token = next_token();
    text.assign(token.substr(0, kTextItemLength));
  }
  // A text variable of 10 characters: a shorter item is padded with blanks.
  text.resize(kTextItemLength, ' ');
  item = std::move(text);
  skip_rest_of_line();
  return kReadOk;
}

int FreeFormatReader::read_record(std::span<float> values) {
  const std::size_t size = text_.size();
  const std::size_t wanted = values.size();
  std::size_t& k = record_count_;
  k = 0;
  // True after a value until its separator has been passed: a comma then only separates; a
  // comma with no value since the last one (or the start of the record) is an empty field.
  bool after_value = false;
  if (wanted == 0) {
    if (pos_ == size) return kReadEndOfFile;
    skip_rest_of_line();
    return kReadOk;
  }
  while (k < wanted) {
    while (pos_ < size) {
      const char c = text_[pos_];
      if (is_blank(c)) {
        ++pos_;
      } else if (is_line_end(c)) {
        consume_line_end();  // a record goes on across line ends
      } else {
        break;
      }
    }
    if (pos_ == size) return kReadEndOfFile;
    item_line_ = line_;
    if (k == 0) record_line_ = line_;
    const char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      if (!after_value) ++k;  // empty field: values[k] keeps its value
      after_value = false;
      continue;
    }
    if (c == '/') {
      skip_rest_of_line();  // the numbers not read keep their values
      return kReadOk;
    }
    const std::string_view token = next_token();
    int count = 1;
    std::string_view number = token;
    const std::size_t star = token.find('*');
    if (star != std::string_view::npos) {
      if (!parse_repeat_count(token.substr(0, star), count)) return bad(token);
      number = token.substr(star + 1);
    }
    const std::size_t n =
        static_cast<std::size_t>(count) < wanted - k ? static_cast<std::size_t>(count) : wanted - k;
    if (star != std::string_view::npos && number.empty()) {
      k += n;  // r*: r empty fields
    } else {
      float v = 0.0f;
      if (!parse_number(number, v, scratch_)) return bad(token);
      for (std::size_t i = 0; i < n; ++i) values[k++] = v;
    }
    after_value = true;
  }
  // The rest of the last line, and any repeats left over, belong to no record.
  skip_rest_of_line();
  return kReadOk;
}

int FreeFormatReader::bad(std::string_view token) {
  bad_item_ = printable(token);
  skip_rest_of_line();
  return kReadBadItem;
}

}  // namespace rainobj
