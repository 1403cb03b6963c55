#include "obje_sta_mat/proximity.h"
