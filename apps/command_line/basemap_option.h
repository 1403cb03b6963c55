// --basemap DIR|none as every program that draws a map takes it: the value read, the help entry
// and the warning for a setting that gives no coastlines, in one wording for all of them.
#pragma once

#include <string>
#include <string_view>

#include "rainobj/grids.h"

namespace rainobj::command_line {

// Sets `source` from the value of --basemap: "none", else a folder of GSHHG's files. An error
// text without the option's name, empty when accepted.
std::string set_basemap(BasemapSource& source, std::string_view value);

// The help entry of --basemap: where the coastlines and borders of `maps` ("the SVG map") come
// from, `detail` after the default folders (", at the resolution ..." or nothing), filled from
// column 28 as the help's other entries are.
std::string basemap_help(std::string_view maps, std::string_view detail);

// What a program says before its run when `source` gives no basemap ("basemap folder gshhg
// lacks the GSHHG file binned_GSHHS_l.nc: the map is drawn without coastlines and borders"),
// `drawn` naming what is drawn so ("the map is"); empty when it gives one, asks for none, or is
// Debian's folder (a machine without the package).
std::string basemap_warning(const BasemapSource& source, std::string_view drawn);

}  // namespace rainobj::command_line
