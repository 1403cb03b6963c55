#include "obje_sta_mat/pair_ordering.h"
