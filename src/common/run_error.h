// A failure that ends the run (defined in the public errors.h, so callers catch the same type).
#pragma once

#include "rainobj/errors.h"
