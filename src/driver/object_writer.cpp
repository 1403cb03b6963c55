#include "driver/object_writer.h"
