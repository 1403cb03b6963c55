#include "obje_sta_mat/ranking.h"
