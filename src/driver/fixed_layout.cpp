#include "driver/fixed_layout.h"
