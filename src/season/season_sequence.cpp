// Sequence rows of a season. The cells of a row without a `sequence` are refused, so that no
// setting is silently left unused.
#include "season/season_sequence.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

#include "rainobj/run.h"

namespace rainobj {

// Reads, runs and serialises season rows that name a sequence of times. Cells fill the optional
// `sequence` of a SeasonCase, the row is run through the callback in the options, and its scores
// go out as part lines that are parsed back into a CaseOutcome. In an outcome, the mere presence
// of `sequence` marks the row's kind, so it is set even when the run fails. The order of part
// lines matters: the "sequence" line creates the scores to which each "event_pair" line then
// appends.
bool is_sequence_column(std::string_view column) {
  return column == "sequence" || column == "link_rate" || column == "time_window";
}

std::string set_sequence_cell(SeasonCase& one, std::string_view column, const std::string& cell,
                              const std::filesystem::path& folder) {
  if (cell.empty()) return {};
  // A setting cell alone creates the sequence too, so a row with only link_rate reaches
  // run_sequence_outcome and fails there with a message, and the setting is not dropped.
  SeasonSequence& s = one.sequence ? *one.sequence : one.sequence.emplace();
  if (column == "sequence") {
    const std::filesystem::path path(cell);
    s.path = path.is_relative() ? folder / path : path;
    return {};
  }
  const std::optional<float> value = parse_real(cell);
  if (column == "link_rate") {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused as
    // well; 0 is refused and 1 is taken.
    if (!value || !(*value > 0.0f && *value <= 1.0f)) return "must lie in (0, 1]: '" + cell + "'";
    s.link_rate = *value;
  } else {
    if (!value || !(*value >= 0.0f)) return "must be 0 or more hours: '" + cell + "'";
    s.time_window_h = *value;
  }
  return {};
}

std::string sequence_fingerprint_text(const SeasonCase& c) {
  if (!c.sequence) return {};
  const SeasonSequence& s = *c.sequence;
  std::string text = "sequence\x1f" + s.path.string();
  // The bits are used because decimal text from std::to_string stops at six places: 0.12345611 and
  // 0.12345614 would give the same fingerprint. An unset value is "-", which no unsigned number
  // prints as.
  text += '\x1f' + (s.link_rate ? std::to_string(std::bit_cast<std::uint32_t>(*s.link_rate))
                                : std::string("-"));
  text += '\x1f' + (s.time_window_h ? std::to_string(std::bit_cast<std::uint64_t>(*s.time_window_h))
                                    : std::string("-"));
  return text;
}

void run_sequence_outcome(const SeasonCase& c, const SeasonOptions& options, CaseOutcome& out) {
  out.ok = false;
  out.sequence.emplace();  // marks the row as a sequence, failed or not
  if (!c.sequence || c.sequence->path.empty()) {
    out.message = "the row gives link_rate or time_window but no sequence";
    return;
  }
  if (!options.run_sequence) {
    out.message = "sequences are not run by this program";
    return;
  }
  try {
    // When the runner throws, this assignment does not happen and the scores made by emplace()
    // stay, so the row still counts as a sequence.
    out.sequence = options.run_sequence(c);
    out.ok = true;
  } catch (const std::bad_alloc&) {
    out.message = "out of memory";
  } catch (const std::exception& e) {
    out.message = e.what();
  }
}

std::string sequence_part_lines(const CaseOutcome& c) {
  if (!c.sequence) return {};
  const std::string row = std::to_string(c.row);
  std::string out = "sequence," + row + ',' + std::to_string(c.sequence->hits) + ',' +
                    std::to_string(c.sequence->misses) + ',' +
                    std::to_string(c.sequence->false_alarms) + '\n';
  for (const std::array<double, 8>& errors : c.sequence->pair_errors) {
    out += "event_pair," + row;
    for (const double e : errors) {
      // 17 digits read back as the same double.
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", e);
      // NaN becomes an empty field, which the parser turns back into NaN: 1.5, NaN, 2 is written
      // ",1.5,,2".
      out += std::string(",") + (std::isnan(e) ? std::string() : std::string(text));
    }
    out += '\n';
  }
  return out;
}

void parse_sequence_part_fields(std::string_view tag, const std::vector<std::string>& fields,
                                CaseOutcome& c,
                                const std::function<void(const std::string&)>& fail) {
  if (tag == "sequence") {
    // The code below relies on `fail` not returning: fields[0] to fields[2] are read without
    // another size check.
    if (c.sequence || fields.size() != 3) fail("a sequence line not whole or given twice");
    SequenceScores& s = c.sequence.emplace();
    std::int64_t* counts[] = {&s.hits, &s.misses, &s.false_alarms};
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string& t = fields[k];
      const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), *counts[k]);
      // The whole field must be used up, so "12x" is refused although from_chars reads 12 from it;
      // a count above 2147483647 is refused too.
      if (t.empty() || err != std::errc{} || end != t.data() + t.size() || *counts[k] < 0 ||
          *counts[k] > std::numeric_limits<std::int32_t>::max()) {
        fail("not an event count: '" + t + "'");
      }
    }
    return;
  }
  if (!c.sequence) fail("an event_pair line not behind its sequence line");
  std::array<double, 8> errors{};
  if (fields.size() != errors.size()) fail("an event_pair line without its 8 errors");
  for (std::size_t k = 0; k < errors.size(); ++k) {
    const std::string& t = fields[k];
    if (t.empty()) {
      errors[k] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    char* end = nullptr;
    errors[k] = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) fail("not a number: '" + t + "'");
  }
  c.sequence->pair_errors.push_back(errors);
}

}  // namespace rainobj
