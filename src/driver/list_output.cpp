#include "driver/list_output.h"
