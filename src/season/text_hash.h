// FNV-1a, 64 bits, over fields of text: what identifies a season across processes and what
// tells an intact part from a changed one. It finds accidents (an edit, a damaged copy, parts
// of another run), not a forger, who could compute it as well.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rainobj {

class TextHash {
 public:
  // The bytes as they are.
  void add_bytes(std::string_view text) {
    for (const char c : text) byte(static_cast<unsigned char>(c));
  }
  // One field: ended by a separator, so "ab","c" differs from "a","bc".
  void add(std::string_view field) {
    add_bytes(field);
    byte(0x1F);
  }
  std::string hex() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 0; i < 16; ++i) out[15 - i] = kDigits[(hash_ >> (4 * i)) & 0xF];
    return out;
  }

 private:
  void byte(unsigned char b) {
    hash_ ^= b;
    hash_ *= 0x100000001B3ULL;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

}  // namespace rainobj
