#include "svd_lanzos/svd.h"
