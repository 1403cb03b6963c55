// A part of a season as text, and the parts put together. The text is a CSV of tagged lines:
//   rainobj-season part,1 / fingerprint,HEX / cases,N / shard,K,N / bootstrap,B / seed,S
//   case,ROW,NAME,MODEL,LEAD,ok|failed,MESSAGE,COUNTS...      (one per case)
//   pair,ROW,PAIR,OBS_STATIONS,...                            (one per pair, behind its case)
//   end,CASES                                                 (a cut-off file is refused)
// Floats are written in their shortest form that reads back as the same float, so a part reads
// back exactly.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "outputs/output_files.h"
#include "outputs/pair_table.h"
#include "outputs/score_table.h"
#include "rainobj/rainobj.h"
#include "season/csv_text.h"

namespace rainobj {

namespace {

constexpr std::string_view kMagic = "rainobj-season part";
constexpr int kPairFields = 3 + 2 * kAttributeCount + 10;

std::string row_of(std::initializer_list<std::string> fields) {
  std::string out;
  for (const std::string& f : fields) {
    if (!out.empty()) out += ',';
    out += f;
  }
  return out + '\n';
}

class PartReader {
 public:
  PartReader(std::string_view name, const CsvRecord& record) : name_(name), record_(record) {}

  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument(std::string(name_) + " line " + std::to_string(record_.line) +
                                ": " + why);
  }
  void expect_fields(std::size_t n) const {
    if (record_.cells.size() != n) {
      fail("'" + record_.cells[0] + "' line with " + std::to_string(record_.cells.size()) +
           " fields, expected " + std::to_string(n));
    }
  }
  const std::string& text(std::size_t k) const { return record_.cells[k]; }
  std::int64_t integer(std::size_t k) const {
    const std::string& t = record_.cells[k];
    std::int64_t v = 0;
    const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (err != std::errc{} || end != t.data() + t.size() || t.empty()) {
      fail("not a whole number: '" + t + "'");
    }
    return v;
  }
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
    const float v = std::strtof(t.c_str(), &end);
    if (end != t.c_str() + t.size()) fail("not a number: '" + t + "'");
    return v;
  }

 private:
  std::string_view name_;
  const CsvRecord& record_;
};

std::vector<ScoreColumn> count_columns() {
  std::vector<ScoreColumn> out;
  for (const ScoreColumn& c : score_columns()) {
    if (c.count != nullptr) out.push_back(c);
  }
  return out;
}

}  // namespace

std::string season_part_text(const SeasonPart& part) {
  std::string out = row_of({std::string(kMagic), "1"});
  out += row_of({"fingerprint", part.fingerprint});
  out += row_of({"cases", std::to_string(part.total_cases)});
  out += row_of({"shard", std::to_string(part.shard), std::to_string(part.shards)});
  out += row_of({"bootstrap", std::to_string(part.bootstrap)});
  out += row_of({"seed", std::to_string(part.seed)});
  const std::vector<ScoreColumn> counts = count_columns();
  for (const CaseOutcome& c : part.outcomes) {
    out += "case," + std::to_string(c.row) + ',' + csv_field(c.name) + ',' + csv_field(c.model) +
           ',' + csv_field(c.lead) + ',' + (c.ok ? "ok" : "failed") + ',' + csv_field(c.message);
    for (const ScoreColumn& column : counts) {
      out += ',' + std::to_string(c.scores.counts.*column.count);
    }
    out += '\n';
    for (const PairRecord& p : c.pairs) {
      out += "pair," + std::to_string(c.row) + ',' + std::to_string(p.pair) + ',' +
             pair_csv_row(p) + '\n';
    }
  }
  out += row_of({"end", std::to_string(part.outcomes.size())});
  return out;
}

SeasonPart parse_season_part(std::string_view text, std::string_view name) {
  const std::vector<CsvRecord> records = parse_csv(text, name);
  if (records.empty() || records[0].cells.size() != 2 || records[0].cells[0] != kMagic) {
    throw std::invalid_argument(std::string(name) + ": not a part of a season (" +
                                std::string(kMagic) + ")");
  }
  if (records[0].cells[1] != "1") {
    throw std::invalid_argument(std::string(name) + ": a part of another format version (" +
                                records[0].cells[1] + ")");
  }
  SeasonPart part;
  const std::vector<ScoreColumn> counts = count_columns();
  bool ended = false;
  for (std::size_t r = 1; r < records.size(); ++r) {
    const PartReader in(name, records[r]);
    const std::string& tag = in.text(0);
    if (ended) in.fail("text after the end line");
    if (tag == "fingerprint") {
      in.expect_fields(2);
      part.fingerprint = in.text(1);
    } else if (tag == "cases") {
      in.expect_fields(2);
      part.total_cases = in.integer(1);
    } else if (tag == "shard") {
      in.expect_fields(3);
      part.shard = static_cast<int>(in.integer(1));
      part.shards = static_cast<int>(in.integer(2));
    } else if (tag == "bootstrap") {
      in.expect_fields(2);
      part.bootstrap = static_cast<int>(in.integer(1));
    } else if (tag == "seed") {
      in.expect_fields(2);
      part.seed = in.unsigned_integer(1);
    } else if (tag == "case") {
      in.expect_fields(7 + counts.size());
      CaseOutcome c;
      c.row = in.integer(1);
      c.name = in.text(2);
      c.model = in.text(3);
      c.lead = in.text(4);
      if (in.text(5) != "ok" && in.text(5) != "failed") in.fail("status is not ok or failed");
      c.ok = in.text(5) == "ok";
      c.message = in.text(6);
      for (std::size_t k = 0; k < counts.size(); ++k) {
        c.scores.counts.*counts[k].count = in.integer(7 + k);
      }
      c.scores.scores = scores_from(c.scores.counts);
      part.outcomes.push_back(std::move(c));
    } else if (tag == "pair") {
      in.expect_fields(2 + kPairFields);
      if (part.outcomes.empty() || part.outcomes.back().row != in.integer(1)) {
        in.fail("a pair line not behind its case");
      }
      PairRecord p;
      p.pair = static_cast<int>(in.integer(2));
      p.obs_stations = static_cast<int>(in.integer(3));
      p.fcst_stations = static_cast<int>(in.integer(4));
      std::size_t k = 5;
      for (PairAttributes* side : {&p.obs, &p.fcst}) {
        for (float* v : {&side->mean_lon, &side->mean_lat, &side->ew_width, &side->ns_width,
                         &side->major_axis, &side->minor_axis, &side->tilt, &side->area,
                         &side->mean_precip, &side->max_precip}) {
          *v = in.real(k++);
        }
      }
      PairDiagnostics& d = p.diagnostics;
      for (double* v : {&d.displacement_deg, &d.displacement_km, &d.bearing_deg, &d.obs_area_km2,
                        &d.fcst_area_km2, &d.area_ratio, &d.tilt_diff_deg, &d.major_axis_ratio,
                        &d.mean_precip_diff, &d.max_precip_diff}) {
        *v = static_cast<double>(in.real(k++));
      }
      part.outcomes.back().pairs.push_back(p);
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
  if (!ended) throw std::invalid_argument(std::string(name) + ": cut off (no end line)");
  return part;
}

SeasonPart merge_season_parts(std::vector<SeasonPart> parts) {
  if (parts.empty()) throw std::invalid_argument("no part given");
  const SeasonPart& first = parts.front();
  std::vector<int> shard_seen(static_cast<std::size_t>(std::max(first.shards, 1)), 0);
  for (const SeasonPart& p : parts) {
    if (p.fingerprint != first.fingerprint || p.total_cases != first.total_cases ||
        p.shards != first.shards || p.bootstrap != first.bootstrap || p.seed != first.seed) {
      throw std::invalid_argument(
          "the parts come from different seasons or settings (cases, shard count, bootstrap, "
          "seed or the table of cases differ)");
    }
    if (p.shard < 0 || p.shard >= p.shards) {
      throw std::invalid_argument("a part's shard " + std::to_string(p.shard) +
                                  " lies outside 0.." + std::to_string(p.shards - 1));
    }
    if (++shard_seen[static_cast<std::size_t>(p.shard)] > 1) {
      throw std::invalid_argument("shard " + std::to_string(p.shard) + "/" +
                                  std::to_string(p.shards) + " is given twice");
    }
  }
  for (std::size_t k = 0; k < shard_seen.size(); ++k) {
    if (shard_seen[k] == 0) {
      throw std::invalid_argument("shard " + std::to_string(k) + "/" +
                                  std::to_string(first.shards) + " is missing");
    }
  }
  SeasonPart whole;
  whole.fingerprint = first.fingerprint;
  whole.total_cases = first.total_cases;
  whole.bootstrap = first.bootstrap;
  whole.seed = first.seed;
  for (SeasonPart& p : parts) {
    for (CaseOutcome& c : p.outcomes) {
      if (c.row < 0 || c.row >= whole.total_cases || c.row % p.shards != p.shard) {
        throw std::invalid_argument("case row " + std::to_string(c.row) +
                                    " does not belong to shard " + std::to_string(p.shard));
      }
      whole.outcomes.push_back(std::move(c));
    }
  }
  std::sort(whole.outcomes.begin(), whole.outcomes.end(),
            [](const CaseOutcome& x, const CaseOutcome& y) { return x.row < y.row; });
  for (std::size_t i = 0; i < whole.outcomes.size(); ++i) {
    if (whole.outcomes[i].row != static_cast<std::int64_t>(i)) {
      throw std::invalid_argument("case row " + std::to_string(i) + " is missing or repeated");
    }
  }
  if (static_cast<std::int64_t>(whole.outcomes.size()) != whole.total_cases) {
    throw std::invalid_argument("the parts hold " + std::to_string(whole.outcomes.size()) +
                                " of " + std::to_string(whole.total_cases) + " cases");
  }
  return whole;
}

}  // namespace rainobj
