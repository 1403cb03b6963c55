#include "driver/station_reader.h"
