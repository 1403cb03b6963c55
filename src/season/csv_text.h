// CSV fields of the season's tables: written so that any CSV reader reads them back, read by the
// same rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rainobj {

// `text` as one CSV field: in double quotes (quotes doubled) when it holds a comma, a quote, a
// line end or begins or ends with a blank; else as it is.
std::string csv_field(std::string_view text);

// The records of a CSV text (RFC 4180), each with the line it starts on; blank lines are
// skipped. Throws std::invalid_argument "<name> line N: ..." for an unclosed quote or text
// after a closing quote.
struct CsvRecord {
  std::int64_t line = 0;
  std::vector<std::string> cells;
};
std::vector<CsvRecord> parse_csv(std::string_view text, std::string_view name);

}  // namespace rainobj
