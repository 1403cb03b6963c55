#include "obje_sta_mat/coverage.h"
