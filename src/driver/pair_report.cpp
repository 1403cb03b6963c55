#include "driver/pair_report.h"
