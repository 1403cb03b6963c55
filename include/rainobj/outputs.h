// rainobj: the files of a case put in place, rainobj-verify's tables and its map.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rainobj/grids.h"
#include "rainobj/results.h"

namespace rainobj {

// ---- Files ------------------------------------------------------------------------------------

// Writes `content` as the file `target` through a temporary file in the same folder renamed into
// place: a failed write never leaves half a file and keeps the previous one. A character device
// or FIFO at `target` (or a symbolic link to one) is written into instead, never replaced; a
// symbolic link to a regular file is replaced, its target left untouched; a folder, block device
// or socket is refused. SIGINT, SIGTERM and SIGHUP are held back in the calling thread while the
// temporary exists. Throws RunError (kCannotWrite) naming the file. A FIFO whose reader goes
// away raises SIGPIPE: a caller that writes into FIFOs ignores it (Python and the programs do).
void write_file_replacing(const std::filesystem::path& target, std::string_view content);

// The four object files of `result` into `folder` (which must exist), in the run's order.
void write_object_files(const CaseResult& result, const std::filesystem::path& folder);

// ---- rainobj-verify's tables and map ------------------------------------------------------------

// One line per pair after a header: pair, station counts, the attributes of both sides, the
// diagnostics; values in the shortest form that reads back as the same float, an empty field
// for no value; LF line ends.
std::string pairs_csv(const CaseResult& result);

// The case record: a header and one line of the counts and scores of result.scores (kept
// stations, a, b, c, d, ts, ets, pod, far, bias, object counts and scores, station-weighted
// scores); an empty field for a score without a value; LF line ends.
std::string case_csv(const CaseResult& result);

// The settings, the input names, the table sizes, the case record (`case`, null for a score
// without a value) and the pairs as one JSON document.
std::string pairs_json(const CaseResult& result, std::string_view output_dir);

// A longitude/latitude map of the case as a standalone SVG document, its coastlines and borders
// from `basemap` (its note says which resolution, or why there are none).
std::string case_map_svg(const CaseResult& result, const BasemapSource& basemap = {});

// ---- A case at several thresholds --------------------------------------------------------------

// A threshold as the outputs name it: an amount in its shortest form that reads back as the
// same float ("50", "2.5"), a percentile as "p95", "p99.5", or "match".
std::string threshold_label(const ThresholdSpec& threshold);

// The folder of each threshold's object files: "threshold-LABEL", the whole part of the numbers
// padded with zeros to the same width so that the folders sort by threshold ("threshold-010",
// "threshold-025", "threshold-100", "threshold-p05", "threshold-p50").
std::vector<std::string> threshold_folder_names(std::span<const ThresholdSpec> thresholds);

// The tables of the results of one case, one per threshold. One result without threshold_given
// gives exactly the single result's table. Otherwise the CSVs begin each row with `threshold`
// (the label), `threshold_obs` and `threshold_fcst` (the amounts used, empty for none); the
// JSON is one result's document with those three members, or for several results a document
// {"program": ..., "thresholds": [...]} of them (output_dirs[k] the folder of result k).
std::string pairs_csv(std::span<const CaseResult> results);
std::string case_csv(std::span<const CaseResult> results);
std::string pairs_json(std::span<const CaseResult> results,
                       std::span<const std::string> output_dirs);

}  // namespace rainobj
