// The boundary between the library and a grid reader module (rainobj-netcdf.so,
// rainobj-grib.so): each module is the reader of one format built against its library and
// loaded with dlopen the first time a file of that format is read, so that a run on station
// files never loads NetCDF-C or ecCodes and their dozens of dependencies.
//
// A module exports two C functions and lets no exception out: a failure comes back as a code
// with the RunError's kind, errno and message, which the loader throws again unchanged. The
// C++ types passed by pointer are those of the build that made both sides; the identity string
// refuses a module of another build before anything is passed.
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "common/warnings.h"
#include "grids/grid_readers.h"
#include "rainobj/rainobj.h"

namespace rainobj {

// Changes whenever anything passed across the boundary changes.
inline constexpr int kGridModuleInterface = 5;

enum class GridModuleOutcome : int {
  kRead = 0,         // `grid` holds the field
  kRunError = 1,     // error_kind, error_number, error_choice and message describe the RunError
  kOutOfMemory = 2,  // std::bad_alloc
  kOtherError = 3,   // another exception; message holds its what()
};

struct GridModuleCall {
  std::string* bytes;       // the file's bytes (the reader may consume them)
  const std::string* name;  // the file, in messages
  const GridOptions* options;
  const MemberSelection* members;  // the ensemble members wanted, if any
  std::uint64_t max_input_bytes;   // the largest field the file may claim, in bytes
  Warnings* warnings;
  GridMembers* grids;  // the result
  int error_kind = 0;  // RunError::Kind on kRunError
  int error_number = 0;
  int error_choice = 0;  // RunError::Choice on kRunError
  std::string* message;  // on kRunError and kOtherError
};

// The NetCDF module's third function: GSHHG's coastline and border files into `lines`.
struct BasemapModuleCall {
  const std::string* coastline_file;
  const std::string* border_file;
  GshhgLines* lines;
  int error_kind = 0;
  int error_number = 0;
  std::string* message;
};

}  // namespace rainobj

// The names of the two functions a module exports:
//   const char* rainobj_grid_module_identity();  grid_module_identity() of the module's build
//   int rainobj_grid_module_read(rainobj::GridModuleCall*);  a GridModuleOutcome
#define RAINOBJ_GRID_MODULE_IDENTITY_SYMBOL "rainobj_grid_module_identity"
#define RAINOBJ_GRID_MODULE_READ_SYMBOL "rainobj_grid_module_read"
// and the NetCDF module's
//   int rainobj_basemap_module_read(rainobj::BasemapModuleCall*);  a GridModuleOutcome
#define RAINOBJ_BASEMAP_MODULE_READ_SYMBOL "rainobj_basemap_module_read"

namespace rainobj {

// The version, the interface and the sizes of the types passed: a module is used only when
// its identity is the caller's, so both sides agree on every layout they share.
inline std::string grid_module_identity() {
  return std::string("rainobj ") + RAINOBJ_VERSION + " grid module interface " +
         std::to_string(kGridModuleInterface) + " (" + std::to_string(sizeof(Grid)) + " " +
         std::to_string(sizeof(GridOptions)) + " " + std::to_string(sizeof(Warnings)) + " " +
         std::to_string(sizeof(Warning)) + " " + std::to_string(sizeof(std::string)) + " " +
         std::to_string(sizeof(GshhgLines)) + " " + std::to_string(sizeof(GshhgLine)) + " " +
         std::to_string(sizeof(MemberSelection)) + " " + std::to_string(sizeof(GridMembers)) + ")";
}

// The interface number an identity states; -1 when it states none.
inline int grid_module_interface_of(const std::string& identity) {
  const std::string mark = " grid module interface ";
  const std::size_t at = identity.find(mark);
  if (at == std::string::npos) return -1;
  int number = 0;
  std::size_t k = at + mark.size();
  if (k >= identity.size() || identity[k] < '0' || identity[k] > '9') return -1;
  for (; k < identity.size() && identity[k] >= '0' && identity[k] <= '9' && number < 100000; ++k) {
    number = number * 10 + (identity[k] - '0');
  }
  return number;
}

// The body of a module's read function: runs `read` (the format's read_*_grids) and brings
// every outcome back as a code, since no exception may cross the boundary.
template <class Read>
int run_grid_module_call(GridModuleCall& call, Read read) {
  try {
    *call.grids = read(*call.bytes, *call.name, *call.options, *call.members, call.max_input_bytes,
                       *call.warnings);
    return static_cast<int>(GridModuleOutcome::kRead);
  } catch (const RunError& error) {
    call.error_kind = static_cast<int>(error.kind());
    call.error_number = error.error_number();
    call.error_choice = static_cast<int>(error.choice());
    *call.message = error.what();
    return static_cast<int>(GridModuleOutcome::kRunError);
  } catch (const std::bad_alloc&) {
    return static_cast<int>(GridModuleOutcome::kOutOfMemory);
  } catch (const std::exception& error) {
    try {
      *call.message = error.what();
    } catch (...) {
    }
    return static_cast<int>(GridModuleOutcome::kOtherError);
  } catch (...) {
    return static_cast<int>(GridModuleOutcome::kOtherError);
  }
}

}  // namespace rainobj
