// The season's page: one self-contained HTML file with inline SVG diagrams.
#pragma once

#include <string>

#include "season/season_summary.h"

namespace rainobj {

// `event_panels` stand after the objects' panels and tables.
std::string season_report_html(const SeasonPart& season, const SeasonSummary& summary,
                               std::string_view event_panels = {});

// The mean displacement of a case's pairs that have one, km; no value without such a pair.
std::optional<double> mean_displacement_km(const CaseOutcome& c);

}  // namespace rainobj
