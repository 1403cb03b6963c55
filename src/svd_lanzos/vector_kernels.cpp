#include "svd_lanzos/vector_kernels.h"
