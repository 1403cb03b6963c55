// The one way an input file is read: station files, station lists and grids all come through
// here, so every input gets the same checks and the same messages.
#pragma once

#include <filesystem>
#include <string>

namespace rainobj {

// The whole file at `path`. Throws RunError "cannot open <file>: <reason>" (kCannotOpen) when
// it cannot be opened, "cannot read <file>: <reason>" (kCannotRead) when it cannot be read; a
// missing file is never created.
std::string read_input_file(const std::filesystem::path& path);

}  // namespace rainobj
