// Sequence rows of a season. The cells of a row without a `sequence` are refused, so that no
// setting is silently left unused.
#include "season/season_sequence.h"

#include <bit>
#include <new>

#include "rainobj/run.h"

namespace rainobj {

bool is_sequence_column(std::string_view column) {
  return column == "sequence" || column == "link_rate" || column == "time_window";
}

std::string set_sequence_cell(SeasonCase& one, std::string_view column, const std::string& cell,
                              const std::filesystem::path& folder) {
  if (cell.empty()) return {};
  SeasonSequence& s = one.sequence ? *one.sequence : one.sequence.emplace();
  if (column == "sequence") {
    const std::filesystem::path path(cell);
    s.path = path.is_relative() ? folder / path : path;
    return {};
  }
  const std::optional<float> value = parse_real(cell);
  if (column == "link_rate") {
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
    out.sequence = options.run_sequence(c);
    out.ok = true;
  } catch (const std::bad_alloc&) {
    out.message = "out of memory";
  } catch (const std::exception& e) {
    out.message = e.what();
  }
}

}  // namespace rainobj
