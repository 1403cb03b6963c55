// SEQUENCE.csv: the valid times of a sequence, each a case read as CASES.csv reads its rows.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "rainobj/events.h"
#include "rainobj/outputs.h"
#include "rainobj/run.h"
#include "rainobj/season.h"
#include "text_io/input_file.h"

namespace rainobj {

namespace {

// Turns SEQUENCE.csv into a Sequence sorted by time. The text is parsed as a cases table, its
// columns and times are checked, and the time column is then renamed so that season_cases can fill
// each row's settings from the defaults. Bad input throws std::invalid_argument, with the line
// where one is known. Times are whole minutes since 1970-01-01T00, and parse_valid_time and
// valid_time_text convert to and from them.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    if (text[k] < '0' || text[k] > '9') return std::nullopt;
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last and
  // keeps the month offsets the same in every year.
  y -= m <= 2 ? 1 : 0;
  // Integer division truncates toward zero, so negative years are shifted to round down: -1 gives
  // era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Months count from March as 0, and (153 * month + 2) / 5 is the number of days before each: 0
  // for March, 31 for April, 61 for May.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, so
  // 1970-01-01 itself gives 0.
  return era * 146097 + doe - 719468;
}

// The month must already be 1 to 12, as it indexes the table. 2000 is a leap year by the 400 rule,
// 1900 is not.
int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

// Takes a date with an hour, optionally with minutes and then seconds. A final Z is dropped and
// shifts nothing, so times with and without it are equal.
std::optional<ValidTime> parse_valid_time(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2),
             h = digits(text, 11, 2);
  // The missing-digits tests come first: an hour found at position 11 proves at least 13
  // characters, which makes the reads of positions 4, 7 and 10 valid.
  if (!y || !mo || !d || !h || text[4] != '-' || text[7] != '-' ||
      (text[10] != 'T' && text[10] != ' ')) {
    return std::nullopt;
  }
  int minute = 0;
  if (text.size() == 16 || text.size() == 19) {
    const auto mi = digits(text, 14, 2);
    if (text[13] != ':' || !mi) return std::nullopt;
    minute = *mi;
    // Seconds must be 00, as the result holds only minutes. An empty optional also differs from 0,
    // so non-digits are refused by the same comparison.
    if (text.size() == 19 && (text[16] != ':' || digits(text, 17, 2) != 0)) return std::nullopt;
  } else if (text.size() != 13) {
    return std::nullopt;
  }
  // The month is checked before the day because days_in_month relies on it.
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > days_in_month(*y, *mo) || *h > 23 || minute > 59) {
    return std::nullopt;
  }
  // 1970-01-02T03:30 gives (1 * 24 + 3) * 60 + 30 = 1650.
  return (days_from_civil(*y, *mo, *d) * 24 + *h) * 60 + minute;
}

// Days are rounded down so that the minute of the day is never negative: -1 becomes day -1 and
// minute 1439, written 1969-12-31T23:59. Minutes are left out on the full hour.
std::string valid_time_text(ValidTime time) {
  const std::int64_t minutes_per_day = 24 * 60;
  std::int64_t days =
      time >= 0 ? time / minutes_per_day : (time - minutes_per_day + 1) / minutes_per_day;
  const std::int64_t in_day = time - days * minutes_per_day;
  // Civil date from days since 1970-01-01.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // The terms take out the leap days before dividing by 365. On the last day of an era, 146096,
  // they give year 399 where plain division would give 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buffer[40];
  const int hour = static_cast<int>(in_day / 60), minute = static_cast<int>(in_day % 60);
  if (minute == 0) {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d", static_cast<long long>(y), m, d,
                  hour);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02dT%02d:%02d", static_cast<long long>(y), m,
                  d, hour, minute);
  }
  return buffer;
}

Sequence parse_sequence_csv(std::string_view text, std::string name,
                            const std::filesystem::path& folder, const CaseInput& defaults) {
  return sequence_from_table(parse_cases_csv(text, std::move(name), folder), defaults);
}

Sequence sequence_from_table(CasesTable table, const CaseInput& defaults) {
  const std::string name = table.name;
  const auto line_of = [&table](std::size_t r) {
    return r < table.lines.size() ? table.lines[r] : std::int64_t{0};
  };
  const auto fail = [&name](std::int64_t line, const std::string& why) {
    throw std::invalid_argument(name + " line " + std::to_string(line) + ": " + why);
  };
  // The season's reading of rows does the rest once `time` stands where `case` would.
  std::size_t time_column = table.columns.size();
  for (std::size_t k = 0; k < table.columns.size(); ++k) {
    const std::string& column = table.columns[k];
    // These are refused by name because the time takes the place of the case, and a real case
    // column would clash with the renamed one.
    if (column == "case" || column == "model" || column == "lead") {
      fail(1, "unknown column '" + column + "' (time or a setting of a case)");
    }
    if (column == "time") {
      if (time_column == table.columns.size()) time_column = k;
    } else if (find_case_option(column) == nullptr) {
      fail(1, "unknown column '" + column + "' (time or a setting of a case)");
    }
  }
  if (time_column == table.columns.size()) fail(1, "no 'time' column");
  std::map<ValidTime, std::int64_t> seen;
  std::vector<ValidTime> times;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::string& cell = table.rows[r][time_column];
    const std::optional<ValidTime> time = parse_valid_time(cell);
    if (!time) {
      fail(line_of(r), "column 'time' is not a time like 2024-07-20T06: '" + cell + "'");
    }
    // emplace keeps the first entry, so the message can name the earlier line. Times are compared
    // as minutes, so 2024-07-20T06 and 2024-07-20 06:00Z count as the same.
    const auto [at, fresh] = seen.emplace(*time, line_of(r));
    if (!fresh) {
      fail(line_of(r), "time " + valid_time_text(*time) + " appears twice (also line " +
                           std::to_string(at->second) + ")");
    }
    times.push_back(*time);
  }
  table.columns[time_column] = "case";
  std::vector<SeasonCase> cases;
  try {
    cases = season_cases(table, defaults);
  } catch (const std::invalid_argument& e) {
    // The season's words for a row are "case"; here the row is a time.
    std::string message = e.what();
    for (std::size_t at = message.find("case '"); at != std::string::npos;
         at = message.find("case '", at)) {
      // Both words have four letters, and the replaced text no longer matches, so the search moves
      // on and ends.
      message.replace(at, 4, "time");
    }
    throw std::invalid_argument(message);
  }
  const auto threshold_column = std::find(table.columns.begin(), table.columns.end(), "threshold");
  Sequence sequence;
  sequence.name = name;
  for (std::size_t r = 0; r < cases.size(); ++r) {
    // A time is one case at one threshold (a percentile is that time's own).
    const std::vector<ThresholdSpec>& thresholds = cases[r].input.thresholds;
    // Rows, times and cases share the index r, so this must run before the sort. The two messages
    // tell a list in the row's own cell from one inherited through the defaults.
    if (thresholds.size() > 1) {
      const bool own_cell =
          threshold_column != table.columns.end() &&
          !table.rows[r][static_cast<std::size_t>(threshold_column - table.columns.begin())]
               .empty();
      if (own_cell) fail(line_of(r), "column 'threshold' takes one threshold per time (no list)");
      // The list came with the defaults (a season row's cell, --threshold): say so.
      std::string list;
      for (const ThresholdSpec& t : thresholds)
        list += (list.empty() ? "" : ",") + threshold_label(t);
      fail(line_of(r), "a time runs at one threshold, and its default is the list " + list +
                           " (give the time a threshold cell of one value, or one default)");
    }
    sequence.steps.push_back({times[r], line_of(r), std::move(cases[r].input)});
  }
  if (sequence.steps.empty()) throw std::invalid_argument(sequence.name + ": no time");
  // Rows may stand in any order in the file. Times are unique by now, so the order is fully
  // determined, and each step keeps its original line.
  std::sort(sequence.steps.begin(), sequence.steps.end(),
            [](const SequenceStep& a, const SequenceStep& b) { return a.time < b.time; });
  return sequence;
}

Sequence read_sequence_csv(const std::filesystem::path& path, const CaseInput& defaults) {
  return parse_sequence_csv(read_input_file(path), path.string(), path.parent_path(), defaults);
}

}  // namespace rainobj
