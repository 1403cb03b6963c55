// rainobj: the files of a case put in place, rainobj-verify's tables and its map.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// A longitude/latitude map of the case as a standalone SVG document.
std::string case_map_svg(const CaseResult& result);

}  // namespace rainobj
