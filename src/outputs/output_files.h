// Text helpers of the CSV, JSON and SVG outputs, and the way they are put on disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rainobj {

// Shortest text that reads back as the same float (std::to_chars); empty for NaN or an
// infinity, which CSV leaves empty and JSON writes as null.
std::string shortest_real(float value);

// A diagnostic computed in double, rounded to float for output; empty when it is not finite
// as a float.
std::string shortest_real(double value);

// `text` as valid UTF-8: every byte that does not start or continue a well-formed sequence
// (a GBK file name, say) becomes U+FFFD. With `xml`, control characters that XML 1.0 cannot
// hold (all below U+0020 but tab, line feed and carriage return) become U+FFFD too.
std::string valid_utf8(std::string_view text, bool xml = false);

// A JSON string literal, quotes included.
std::string json_string(std::string_view text);

// Text for an XML element or attribute value: valid_utf8(xml) with & < > " ' escaped.
std::string xml_text(std::string_view text);

// write_file_replacing and write_object_files: public header.

// Every byte of `content` to standard output (descriptor 1, unbuffered). Throws RunError
// (kCannotWrite) "cannot write <what> to standard output: <reason>", so a closed pipe (EPIPE,
// with SIGPIPE ignored) is an error like any other.
void write_standard_output(std::string_view content, std::string_view what);

}  // namespace rainobj
