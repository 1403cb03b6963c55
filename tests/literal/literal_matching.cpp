#include "literal/literal_matching.h"
