// A failure that ends the run (defined in the public header, so callers catch the same type).
#pragma once

#include "rainobj/rainobj.h"
