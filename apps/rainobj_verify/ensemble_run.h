// rainobj-verify with an ensemble in place of the forecast: every member run as one case, the
// ensemble's tables written beside the members'.
#pragma once

#include "rainobj_verify/options.h"

namespace rainobj::verify {

// Runs the members of `options` and writes what they ask for; returns the exit status.
int run_ensemble(const VerifyOptions& options);

}  // namespace rainobj::verify
