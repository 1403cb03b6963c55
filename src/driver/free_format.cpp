#include "driver/free_format.h"
