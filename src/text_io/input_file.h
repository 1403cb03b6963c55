// The one way an input file is read: station files, station lists and grids all come through
// here, so every input gets the same checks and the same messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "rainobj/rainobj.h"

namespace rainobj {

// The whole file at `path`. Throws RunError naming the file:
//   "cannot open <file>: <reason>" (kCannotOpen) when it cannot be opened;
//   "cannot read <file>: not a regular file (a folder)" (kCannotRead) for a folder, a device, a
//     FIFO or a socket: such a name is never read, so /dev/zero cannot fill memory and a FIFO
//     without a writer cannot block the run;
//   "cannot read <file>: larger than the input size limit of N bytes" (kCannotRead, EFBIG) when
//     it holds more than `max_bytes`;
//   "cannot read <file>: <reason>" (kCannotRead) when reading fails.
// A missing file is never created.
std::string read_input_file(const std::filesystem::path& path,
                            std::uint64_t max_bytes = kDefaultMaxInputBytes);

// The same checks without reading, for readers whose library opens the file by its name (NetCDF,
// GRIB): throws exactly as read_input_file would for a missing, non-regular or too large file.
void check_input_file(const std::filesystem::path& path,
                      std::uint64_t max_bytes = kDefaultMaxInputBytes);

}  // namespace rainobj
