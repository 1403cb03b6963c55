#include "svd_lanzos/lanczos.h"
