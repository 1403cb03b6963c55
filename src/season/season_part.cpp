// A part of a season as text, and the parts put together. The text is a CSV of tagged lines:
//   rainobj-season part,2 / fingerprint,HEX / cases,N / shard,K,N / bootstrap,B / seed,S
//   case,ROW,NAME,MODEL,LEAD,ok|failed,MESSAGE,COUNTS...      (one per case)
//   threshold,ROW,LABEL,OBS,FCST                              (behind its case, when the season
//                                                             names thresholds: a case at each
//                                                             threshold is one case line)
//   pair,ROW,PAIR,OBS_STATIONS,...                            (one per pair, behind its case)
//   fss,ROW,RADIUS,STATIONS,OBS_ABOVE,SQUARED_DIFFERENCES,FCST_SQUARES,OBS_SQUARES
//                                                             (one per radius, behind its case)
//   sequence,ROW,HITS,MISSES,FALSE_ALARMS                     (a sequence row, behind its case)
//   event_pair,ROW,ONSET,END,DURATION,PEAK_TIME,DISPLACEMENT,SPEED,DIRECTION,VOLUME_RATIO
//                                                             (one per event pair, behind it)
//   end,CASES                                                 (a cut-off file is refused)
//   checksum,HEX                                              (of every byte before this line)
// Floats are written in their shortest form that reads back as the same float, so a part reads
// back exactly, and the fractions skill sums in 17 digits, which read back as the same double.
// Every number read is checked against its range before anything is sized by it.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "outputs/output_files.h"
#include "outputs/pair_table.h"
#include "outputs/score_table.h"
#include "rainobj/rainobj.h"
#include "season/csv_text.h"
#include "season/season_ensemble.h"
#include "season/season_sequence.h"
#include "season/text_hash.h"

namespace rainobj {

namespace {

// The parser looks for this text and a comma at the very start of the file before it reads
// anything else, so a file of another kind is refused by name and not by a failed number.
constexpr std::string_view kMagic = "rainobj-season part";
// Compared as text. Field positions are fixed by code on both sides, so a change to any line's
// fields needs a new value here, or an earlier part would be read with its fields shifted.
constexpr std::string_view kVersion = "2";
// The comma belongs to the tag, so what follows it up to the newline is the checksum itself.
constexpr std::string_view kChecksumTag = "checksum,";
// The ceiling for a count read from a part. Values up to it fit an int, which the casts of pair
// numbers and station counts below rely on.
constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();

// Writer and parser both come through here, so they agree on the hash as long as they pass the
// same bytes.
std::string checksum_of(std::string_view text) {
  TextHash hash;
  hash.add_bytes(text);
  return hash.hex();
}
// The fields of a pair line after its tag and row: pair number and two station counts, the
// attributes of both sides, then ten diagnostics. It must stay in step with pair_csv_row and with
// the reading order in the parser.
constexpr int kPairFields = 3 + 2 * kAttributeCount + 10;

// Joins without quoting, so a field must hold no comma, quote or newline; free text goes through
// csv_field instead. The first field must not be empty, since the comma is added only once
// something has been written.
std::string row_of(std::initializer_list<std::string> fields) {
  std::string out;
  for (const std::string& f : fields) {
    if (!out.empty()) out += ',';
    out += f;
  }
  return out + '\n';
}

// Reads the fields of one record and reports errors with the part's name and the record's line. It
// keeps a view and a reference, not copies, so the name and the record must outlive it.
class PartReader {
 public:
  PartReader(std::string_view name, const CsvRecord& record) : name_(name), record_(record) {}

  // Being noreturn, it lets the readers below end in a plain return of the value after their
  // check.
  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument(std::string(name_) + " line " + std::to_string(record_.line) +
                                ": " + why);
  }
  // The count includes the tag. Call it before reading fields by index, because text and the
  // number readers do not check the index themselves.
  void expect_fields(std::size_t n) const {
    if (record_.cells.size() != n) {
      fail("'" + record_.cells[0] + "' line with " + std::to_string(record_.cells.size()) +
           " fields, expected " + std::to_string(n));
    }
  }
  const std::string& text(std::size_t k) const { return record_.cells[k]; }
  // The whole cell has to be consumed: "12x" stops at the x and is refused, as are an empty cell,
  // a leading space or plus sign, and a value beyond 64 bits. A minus sign is accepted here, so a
  // lower bound needs the ranged form.
  std::int64_t integer(std::size_t k) const {
    const std::string& t = record_.cells[k];
    std::int64_t v = 0;
    const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (err != std::errc{} || end != t.data() + t.size() || t.empty()) {
      fail("not a whole number: '" + t + "'");
    }
    return v;
  }
  // A whole number in lo..hi.
  std::int64_t integer(std::size_t k, std::int64_t lo, std::int64_t hi,
                       std::string_view what) const {
    // Parsed before the range test, so malformed text is reported as not a number and not as out
    // of range. Both bounds are inclusive.
    const std::int64_t v = integer(k);
    if (v < lo || v > hi) {
      fail(std::string(what) + " " + std::to_string(v) + " lies outside " + std::to_string(lo) +
           ".." + std::to_string(hi));
    }
    return v;
  }
  // Separate from integer because a seed may use all 64 bits, and a value above the signed maximum
  // would be refused there. A minus sign is refused.
  std::uint64_t unsigned_integer(std::size_t k) const {
    const std::string& t = record_.cells[k];
    std::uint64_t v = 0;
    const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (err != std::errc{} || end != t.data() + t.size() || t.empty()) {
      fail("not a whole number: '" + t + "'");
    }
    return v;
  }
  // Empty is NaN, as the tables write no value.
  float real(std::size_t k) const {
    const std::string& t = record_.cells[k];
    if (t.empty()) return std::numeric_limits<float>::quiet_NaN();
    char* end = nullptr;
    // strtof also accepts infinity and nan as text, so a caller that needs a finite value tests
    // for it, as the fss radius does.
    const float v = std::strtof(t.c_str(), &end);
    if (end != t.c_str() + t.size()) fail("not a number: '" + t + "'");
    return v;
  }

 private:
  std::string_view name_;
  const CsvRecord& record_;
};

// Keeps the score columns that point at a stored count. Writer and parser both take the order of
// the case line's counts from here, so reordering score_columns changes the format. The other
// scores are not written; the parser works them out again from the counts.
std::vector<ScoreColumn> count_columns() {
  std::vector<ScoreColumn> out;
  for (const ScoreColumn& c : score_columns()) {
    if (c.count != nullptr) out.push_back(c);
  }
  return out;
}

// An amount as the tables write it, empty for none.
std::string amount_text(float amount) {
  // The counterpart of PartReader::real, which turns the empty field back into NaN.
  return std::isnan(amount) ? std::string() : shortest_real(amount);
}

}  // namespace

// Writes the header lines, then each outcome's case line followed by the lines that belong to it.
// That order is part of the format: the parser attaches a dependent line to the last case it has
// read.
std::string season_part_text(const SeasonPart& part) {
  std::string out = row_of({std::string(kMagic), std::string(kVersion)});
  out += row_of({"fingerprint", part.fingerprint});
  out += row_of({"cases", std::to_string(part.total_cases)});
  out += row_of({"shard", std::to_string(part.shard), std::to_string(part.shards)});
  out += row_of({"bootstrap", std::to_string(part.bootstrap)});
  out += row_of({"seed", std::to_string(part.seed)});
  const std::vector<ScoreColumn> counts = count_columns();
  for (const CaseOutcome& c : part.outcomes) {
    // Name, model, lead and message are free text and are quoted where needed; the row and status
    // cannot contain a separator.
    out += "case," + std::to_string(c.row) + ',' + csv_field(c.name) + ',' + csv_field(c.model) +
           ',' + csv_field(c.lead) + ',' + (c.ok ? "ok" : "failed") + ',' + csv_field(c.message);
    for (const ScoreColumn& column : counts) {
      out += ',' + std::to_string(c.scores.counts.*column.count);
    }
    out += '\n';
    // Outcomes of one case at several thresholds repeat its row. This line is what lets the merge
    // tell them from a row given twice.
    if (c.threshold) {
      out += "threshold," + std::to_string(c.row) + ',' + threshold_label(*c.threshold) + ',' +
             amount_text(c.threshold_obs) + ',' + amount_text(c.threshold_fcst) + '\n';
    }
    for (const PairRecord& p : c.pairs) {
      out += "pair," + std::to_string(c.row) + ',' + std::to_string(p.pair) + ',' +
             pair_csv_row(p) + '\n';
    }
    for (const FssSums& f : c.scores.fss) {
      char sums[96];
      // A double in this format takes at most 24 characters, as in -1.7976931348623157e+308, so
      // three with two commas and the terminator need 75 of the 96 bytes.
      std::snprintf(sums, sizeof sums, "%.17g,%.17g,%.17g", f.squared_differences, f.fcst_squares,
                    f.obs_squares);
      out += "fss," + std::to_string(c.row) + ',' + shortest_real(f.radius) + ',' +
             std::to_string(f.stations) + ',' + std::to_string(f.obs_above) + ',' + sums + '\n';
    }
    out += ensemble_part_line(c);
    out += sequence_part_lines(c);
  }
  // Counts outcomes, not rows of the table: one case at three thresholds adds three.
  out += row_of({"end", std::to_string(part.outcomes.size())});
  // The hash covers everything up to and including the newline of the end line. The parser has to
  // cut the text at the same byte.
  return out + std::string(kChecksumTag) + checksum_of(out) + '\n';
}

// Throws std::invalid_argument on any refusal; `name` serves only the messages. Magic and version
// are tested ahead of the checksum, so a part in another format is told so and not called damaged.
SeasonPart parse_season_part(std::string_view text, std::string_view name) {
  const auto refuse = [&name](const std::string& why) {
    throw std::invalid_argument(std::string(name) + ": " + why);
  };
  const std::string_view first_line = text.substr(0, text.find('\n'));
  const std::string magic = std::string(kMagic) + ',';
  if (first_line.substr(0, magic.size()) != magic) {
    refuse("not a part of a season (" + std::string(kMagic) + ")");
  }
  const std::string_view version = first_line.substr(magic.size());
  if (version == "1") refuse("part written by an older rainobj-season; rerun the shards");
  if (version != kVersion) {
    refuse("a part of another format version (" + std::string(version) + "); rerun the shards");
  }
  // The checksum first: a changed or damaged part is refused before any of it is believed.
  const std::size_t last =
      text.size() < 2 ? std::string_view::npos : text.rfind('\n', text.size() - 2);
  // The search for the previous newline starts two characters from the end to skip the one closing
  // the file. In "a\nchecksum,x\n" it finds index 1, leaving "checksum,x\n" as the last line and
  // "a\n" as the content.
  const std::string_view checksum_line =
      last == std::string_view::npos ? std::string_view() : text.substr(last + 1);
  if (text.empty() || text.back() != '\n' ||
      checksum_line.substr(0, kChecksumTag.size()) != kChecksumTag) {
    refuse("cut off (no checksum line)");
  }
  // A text without an earlier newline has already been refused through its empty checksum line, so
  // last is a real position here and last + 1 cannot wrap to 0.
  const std::string_view content = text.substr(0, last + 1);
  // The extra 1 drops the closing newline. The test above proved that both tag and newline are
  // present, so the length cannot go below zero.
  const std::string_view checksum =
      checksum_line.substr(kChecksumTag.size(), checksum_line.size() - kChecksumTag.size() - 1);
  if (checksum != checksum_of(content)) {
    refuse(
        "its content does not match its checksum (the part was changed or damaged); rerun "
        "its shard");
  }
  // Only the content is parsed, so the checksum line never reaches the loop, where it would count
  // as an unknown line.
  const std::vector<CsvRecord> records = parse_csv(content, name);
  SeasonPart part;
  const std::vector<ScoreColumn> counts = count_columns();
  bool ended = false;
  // Starts at 1 because record 0 is the magic line, checked above.
  for (std::size_t r = 1; r < records.size(); ++r) {
    const PartReader in(name, records[r]);
    const std::string& tag = in.text(0);
    if (ended) in.fail("text after the end line");
    if (tag == "fingerprint") {
      in.expect_fields(2);
      part.fingerprint = in.text(1);
    } else if (tag == "cases") {
      in.expect_fields(2);
      part.total_cases =
          in.integer(1, 0, std::numeric_limits<std::int64_t>::max(), "the case count");
    } else if (tag == "shard") {
      in.expect_fields(3);
      // The shard count is field 2 but is read first, as it bounds the shard: "shard,3,4" passes,
      // "shard,4,4" is refused.
      part.shards =
          static_cast<int>(in.integer(2, 1, std::numeric_limits<int>::max(), "the shard count"));
      part.shard = static_cast<int>(in.integer(1, 0, part.shards - 1, "the shard"));
    } else if (tag == "bootstrap") {
      in.expect_fields(2);
      part.bootstrap = static_cast<int>(in.integer(1, 0, kMaxBootstrap, "the bootstrap count"));
    } else if (tag == "seed") {
      in.expect_fields(2);
      part.seed = in.unsigned_integer(1);
    } else if (tag == "case") {
      // Seven fixed fields come before the counts: tag, row, name, model, lead, status and
      // message. Hence the 7 + k below.
      in.expect_fields(7 + counts.size());
      CaseOutcome c;
      c.row = in.integer(1, 0, std::numeric_limits<std::int64_t>::max(), "the row");
      c.name = in.text(2);
      c.model = in.text(3);
      c.lead = in.text(4);
      if (in.text(5) != "ok" && in.text(5) != "failed") in.fail("status is not ok or failed");
      c.ok = in.text(5) == "ok";
      c.message = in.text(6);
      for (std::size_t k = 0; k < counts.size(); ++k) {
        c.scores.counts.*counts[k].count = in.integer(7 + k, 0, kMaxCount, counts[k].name);
      }
      // Derived from the counts just read, so the scores cannot disagree with them.
      c.scores.scores = scores_from(c.scores.counts);
      part.outcomes.push_back(std::move(c));
    } else if (tag == "threshold") {
      in.expect_fields(5);
      // The empty test has to come first, since back() on an empty vector is undefined. The last
      // condition refuses a second threshold line for the same outcome.
      if (part.outcomes.empty() || part.outcomes.back().row != in.integer(1) ||
          part.outcomes.back().threshold) {
        in.fail("a threshold line not behind its case");
      }
      CaseOutcome& c = part.outcomes.back();
      c.threshold = parse_threshold(in.text(2));
      if (!c.threshold || c.threshold->kind == ThresholdSpec::Kind::kMatch) {
        in.fail("not a threshold: '" + in.text(2) + "'");
      }
      c.threshold_obs = in.real(3);
      c.threshold_fcst = in.real(4);
    } else if (tag == "pair") {
      in.expect_fields(2 + kPairFields);
      if (part.outcomes.empty() || part.outcomes.back().row != in.integer(1)) {
        in.fail("a pair line not behind its case");
      }
      PairRecord p;
      p.pair = static_cast<int>(in.integer(2, 1, kMaxCount, "the pair"));
      p.obs_stations = static_cast<int>(in.integer(3, 0, kMaxCount, "the observed stations"));
      p.fcst_stations = static_cast<int>(in.integer(4, 0, kMaxCount, "the forecast stations"));
      // Fields 0 to 4 are the tag, row, pair and station counts. With ten attributes a side, the
      // observed ones fill 5 to 14, the forecast ones 15 to 24 and the diagnostics 25 to 34.
      std::size_t k = 5;
      for (PairAttributes* side : {&p.obs, &p.fcst}) {
        for (float* v :
             {&side->mean_lon, &side->mean_lat, &side->ew_width, &side->ns_width, &side->major_axis,
              &side->minor_axis, &side->tilt, &side->area, &side->mean_precip, &side->max_precip}) {
          *v = in.real(k++);
        }
      }
      PairDiagnostics& d = p.diagnostics;
      // These are doubles in memory but come back through a float, so they carry float precision,
      // and an empty field becomes NaN.
      for (double* v : {&d.displacement_deg, &d.displacement_km, &d.bearing_deg, &d.obs_area_km2,
                        &d.fcst_area_km2, &d.area_ratio, &d.tilt_diff_deg, &d.major_axis_ratio,
                        &d.mean_precip_diff, &d.max_precip_diff}) {
        *v = static_cast<double>(in.real(k++));
      }
      part.outcomes.back().pairs.push_back(p);
    } else if (tag == "fss") {
      in.expect_fields(8);
      if (part.outcomes.empty() || part.outcomes.back().row != in.integer(1)) {
        in.fail("an fss line not behind its case");
      }
      FssSums f;
      f.radius = in.real(2);
      // Written as a negated comparison so that NaN, which an empty field yields, is refused along
      // with negative values; infinity needs its own test.
      if (!(f.radius >= 0.0f) || !std::isfinite(f.radius)) in.fail("the radius is not 0 or more");
      f.stations = in.integer(3, 0, std::numeric_limits<std::int64_t>::max(), "the stations");
      f.obs_above = in.integer(4, 0, f.stations, "the observed stations above");
      for (std::size_t k = 0; k < 3; ++k) {
        const std::string& t = in.text(5 + k);
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        // The empty test is needed because strtod consumes nothing from an empty text and returns
        // 0, which would pass as a valid sum.
        if (t.empty() || end != t.c_str() + t.size() || !(v >= 0.0) || !std::isfinite(v)) {
          in.fail("not a sum of squares: '" + t + "'");
        }
        *(k == 0 ? &f.squared_differences : k == 1 ? &f.fcst_squares : &f.obs_squares) = v;
      }
      part.outcomes.back().scores.fss.push_back(f);
    } else if (tag == "ensemble") {
      // The size test guards both the read of field 1 and the begin() + 2 below. An outcome takes
      // one ensemble line; a second is refused.
      if (records[r].cells.size() < 3 || part.outcomes.empty() ||
          part.outcomes.back().row != in.integer(1) || part.outcomes.back().ensemble) {
        in.fail("an ensemble line not behind its case");
      }
      const std::vector<std::string> fields(records[r].cells.begin() + 2, records[r].cells.end());
      part.outcomes.back().ensemble =
          parse_ensemble_part_fields(fields, [&in](const std::string& why) { in.fail(why); });
    } else if (tag == "pair_members") {
      if (part.outcomes.empty() || part.outcomes.back().row != in.integer(1) ||
          !part.outcomes.back().ensemble || !part.outcomes.back().pair_members.empty()) {
        in.fail("a pair_members line not behind its ensemble case");
      }
      CaseOutcome& c = part.outcomes.back();
      // One member for each pair read so far, so the pair lines have to stand before this one.
      in.expect_fields(2 + c.pairs.size());
      for (std::size_t k = 0; k < c.pairs.size(); ++k) {
        c.pair_members.push_back(static_cast<int>(in.integer(2 + k, 0, kMaxCount, "the member")));
      }
    } else if (tag == "sequence" || tag == "event_pair") {
      if (records[r].cells.size() < 2 || part.outcomes.empty() ||
          part.outcomes.back().row != in.integer(1)) {
        in.fail("a " + tag + " line not behind its case");
      }
      // With exactly two cells this is an empty list, which is left to parse_sequence_part_fields
      // to judge.
      const std::vector<std::string> fields(records[r].cells.begin() + 2, records[r].cells.end());
      parse_sequence_part_fields(tag, fields, part.outcomes.back(),
                                 [&in](const std::string& why) { in.fail(why); });
    } else if (tag == "end") {
      in.expect_fields(2);
      if (in.integer(1) != static_cast<std::int64_t>(part.outcomes.size())) {
        in.fail("the end line counts " + in.text(1) + " cases, the part holds " +
                std::to_string(part.outcomes.size()));
      }
      ended = true;
    } else {
      in.fail("unknown line '" + tag + "'");
    }
  }
  if (!ended) refuse("cut off (no end line)");
  return part;
}

// Checks that the parts belong together and form a complete set of shards, then gathers their
// outcomes in row order and checks that every row is there. It takes the parts by value because it
// moves the outcomes out of them.
SeasonPart merge_season_parts(std::vector<SeasonPart> parts) {
  if (parts.empty()) throw std::invalid_argument("no part given");
  const SeasonPart& first = parts.front();
  // Shards are counted by the parts given, never by the count a part claims.
  std::unordered_set<int> shard_seen;
  for (const SeasonPart& p : parts) {
    if (p.fingerprint != first.fingerprint || p.total_cases != first.total_cases ||
        p.shards != first.shards || p.bootstrap != first.bootstrap || p.seed != first.seed) {
      throw std::invalid_argument(
          "the parts come from different seasons or settings (cases, shard count, bootstrap, "
          "seed or the table of cases differ)");
    }
    // Also rules out a shard count of zero or less, as no shard number can pass then. The
    // remainder by p.shards further down depends on that.
    if (p.shard < 0 || p.shard >= p.shards) {
      throw std::invalid_argument("a part's shard " + std::to_string(p.shard) +
                                  " lies outside 0.." + std::to_string(p.shards - 1));
    }
    if (!shard_seen.insert(p.shard).second) {
      throw std::invalid_argument("shard " + std::to_string(p.shard) + "/" +
                                  std::to_string(p.shards) + " is given twice");
    }
  }
  // Each shard seen once and all of them in 0..shards-1: the first missing one lies at or
  // below the number of parts.
  for (int k = 0; k < first.shards; ++k) {
    // With shards 0, 1 and 3 of 4 given, the loop stops at 2 and names that one.
    if (!shard_seen.contains(k)) {
      // Named as the file --shard K/N writes, so that the part left out can be found.
      const std::string k_of_n = std::to_string(k) + "/" + std::to_string(first.shards);
      throw std::invalid_argument("shard " + k_of_n + " is missing (season-part-" +
                                  std::to_string(k) + "-of-" + std::to_string(first.shards) +
                                  ".txt, written by --shard " + k_of_n + ")");
    }
  }
  // Its shard and shard count are left at their defaults, since the merged season is no longer one
  // shard.
  SeasonPart whole;
  whole.fingerprint = first.fingerprint;
  whole.total_cases = first.total_cases;
  whole.bootstrap = first.bootstrap;
  whole.seed = first.seed;
  for (SeasonPart& p : parts) {
    for (CaseOutcome& c : p.outcomes) {
      // Rows are dealt out in turn: of three shards, shard 1 holds rows 1, 4, 7 and so on. A row
      // in the wrong shard is refused even if no other part has it.
      if (c.row < 0 || c.row >= whole.total_cases || c.row % p.shards != p.shard) {
        throw std::invalid_argument("case row " + std::to_string(c.row) +
                                    " does not belong to shard " + std::to_string(p.shard));
      }
      whole.outcomes.push_back(std::move(c));
    }
  }
  // A case's thresholds stay in their order behind one another.
  std::stable_sort(whole.outcomes.begin(), whole.outcomes.end(),
                   [](const CaseOutcome& x, const CaseOutcome& y) { return x.row < y.row; });
  std::int64_t rows = 0;
  for (std::size_t i = 0; i < whole.outcomes.size(); ++i) {
    const std::int64_t row = whole.outcomes[i].row;
    // A further threshold of the row just counted. Without a threshold line a repeated row falls
    // through to the test below and is refused.
    if (i > 0 && row == whole.outcomes[i - 1].row && whole.outcomes[i].threshold) continue;
    // `rows` is the next row expected. For rows 0, 2 it is 1 when 2 arrives, and the smaller, 1,
    // is the missing one; for 0, 0 it is 1 at the second 0, and the smaller, 0, is the repeated
    // one.
    if (row != rows) {
      throw std::invalid_argument("case row " + std::to_string(std::min(row, rows)) +
                                  " is missing or repeated");
    }
    ++rows;
  }
  // Catches rows missing at the end, which the loop cannot see: rows 0 to 3 of 5 pass it without a
  // gap and leave the count at 4.
  if (rows != whole.total_cases) {
    throw std::invalid_argument("the parts hold " + std::to_string(rows) + " of " +
                                std::to_string(whole.total_cases) + " cases");
  }
  return whole;
}

}  // namespace rainobj
