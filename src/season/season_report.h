// The season's page: one self-contained HTML file with inline SVG diagrams.
#pragma once

#include <string>

#include "season/season_summary.h"

namespace rainobj {

// `event_panels` stand after the objects' panels and tables; `title_more` follows the title's
// count of cases (the sequences' own count, so that a failed one shows at the top).
std::string season_report_html(const SeasonPart& season, const SeasonSummary& summary,
                               std::string_view event_panels = {},
                               std::string_view title_more = {});

// The mean displacement of a case's pairs that have one, km; no value without such a pair.
std::optional<double> mean_displacement_km(const CaseOutcome& c);

}  // namespace rainobj
