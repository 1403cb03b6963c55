// rainobj-grib.so: the GRIB reader as a module loaded on first use (see grid_module.h).
#include "grids/grid_module.h"
#include "grids/grid_readers.h"

#define RAINOBJ_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

RAINOBJ_MODULE_EXPORT const char* rainobj_grid_module_identity() {
  static const std::string identity = rainobj::grid_module_identity();
  return identity.c_str();
}

RAINOBJ_MODULE_EXPORT int rainobj_grid_module_read(rainobj::GridModuleCall* call) {
  return rainobj::run_grid_module_call(*call, rainobj::read_grib_grids);
}
