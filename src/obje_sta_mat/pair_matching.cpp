#include "obje_sta_mat/pair_matching.h"
