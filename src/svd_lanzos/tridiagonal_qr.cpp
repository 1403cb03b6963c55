#include "svd_lanzos/tridiagonal_qr.h"
