// rainobj-verify with an ensemble in place of the forecast: every member run as one case, the
// ensemble's tables written beside the members'.
#pragma once

#include "rainobj_verify/options.h"

namespace rainobj::verify {

// Runs the members of `options` and writes what they ask for; returns the exit status.
int run_ensemble(const VerifyOptions& options);

// The folder of each member's object files under `output_dir`: "member-NN", the numbers padded
// with zeros to the same width (at least two digits) so that the folders sort by member.
std::vector<std::filesystem::path> member_folders(const std::filesystem::path& output_dir,
                                                  const std::vector<int>& numbers);

}  // namespace rainobj::verify
