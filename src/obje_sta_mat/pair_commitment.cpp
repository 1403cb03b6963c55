#include "obje_sta_mat/pair_commitment.h"
