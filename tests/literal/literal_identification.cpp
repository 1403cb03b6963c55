#include "literal/literal_identification.h"
