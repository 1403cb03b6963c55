#include "obje_sta_ver/attributes.h"
