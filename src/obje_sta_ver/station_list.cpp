#include "obje_sta_ver/station_list.h"
