// Grid formats are told apart by their first bytes: a file name says nothing reliable about a
// forecast file (12072020.036 is a text grid, .nc files are sometimes GRIB).
#include "grids/grid_format.h"

namespace rainobj {

std::optional<GridFormat> detect_grid_format(std::string_view bytes) {
  if (bytes.substr(0, 4) == "GRIB") return GridFormat::kGrib;
  if (bytes.size() >= 4 && bytes.substr(0, 3) == "CDF" &&
      (bytes[3] == '\x01' || bytes[3] == '\x02' || bytes[3] == '\x05')) {
    return GridFormat::kNetcdf;
  }
  if (bytes.substr(0, 8) == std::string_view("\x89HDF\r\n\x1a\n", 8)) return GridFormat::kNetcdf;

  std::size_t p = 0;
  const auto skip_blanks = [&] {
    while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t')) ++p;
  };
  skip_blanks();
  if (bytes.substr(p, 7) != "diamond") return std::nullopt;
  p += 7;
  const std::size_t before = p;
  skip_blanks();
  if (p == before || bytes.substr(p, 1) != "4") return std::nullopt;
  ++p;
  if (p < bytes.size() && bytes[p] != ' ' && bytes[p] != '\t' && bytes[p] != '\r' &&
      bytes[p] != '\n') {
    return std::nullopt;  // "diamond 41" is not a diamond 4 file
  }
  return GridFormat::kDiamond4;
}

std::string_view grid_format_name(GridFormat format) {
  switch (format) {
    case GridFormat::kDiamond4: return "diamond 4";
    case GridFormat::kNetcdf: return "NetCDF";
    case GridFormat::kGrib: return "GRIB";
  }
  return "grid";
}

}  // namespace rainobj
