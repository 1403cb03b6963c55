#include "obje_sta_com/object_identification.h"
