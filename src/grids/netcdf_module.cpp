// rainobj-netcdf.so: the NetCDF reader as a module loaded on first use (see grid_module.h).
#include "grids/grid_module.h"
#include "grids/grid_readers.h"

// Exposes the NetCDF readers as C-named functions with default visibility. A grid read is handed
// to run_grid_module_call with the reader as argument; a basemap read runs here, with results
// written through the call's pointers and the outcome returned as an int.
#define RAINOBJ_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

RAINOBJ_MODULE_EXPORT const char* rainobj_grid_module_identity() {
  // Static, so the returned pointer stays valid after the call.
  static const std::string identity = rainobj::grid_module_identity();
  return identity.c_str();
}

RAINOBJ_MODULE_EXPORT int rainobj_grid_module_read(rainobj::GridModuleCall* call) {
  return rainobj::run_grid_module_call(*call, rainobj::read_netcdf_grids);
}

RAINOBJ_MODULE_EXPORT int rainobj_basemap_module_read(rainobj::BasemapModuleCall* call) {
  using rainobj::GridModuleOutcome;
  // Exceptions from the reader become outcome codes here instead of crossing the C interface.
  try {
    *call->lines = rainobj::read_gshhg_lines(*call->coastline_file, *call->border_file);
    return static_cast<int>(GridModuleOutcome::kRead);
  } catch (const rainobj::RunError& error) {
    call->error_kind = static_cast<int>(error.kind());
    call->error_number = error.error_number();
    *call->message = error.what();
    return static_cast<int>(GridModuleOutcome::kRunError);
  } catch (const std::bad_alloc&) {
    return static_cast<int>(GridModuleOutcome::kOutOfMemory);
  } catch (...) {
    return static_cast<int>(GridModuleOutcome::kOtherError);
  }
}
