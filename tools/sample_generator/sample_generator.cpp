#include "sample_generator/sample_generator.h"
