#include "obje_sta_mat/shape.h"
