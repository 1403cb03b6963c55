#include "obje_sta_mat/single_stage_matching.h"
