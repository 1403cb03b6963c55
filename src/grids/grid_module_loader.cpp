// Finding and loading the grid reader modules. A module is looked up beside the code that
// loads it (the program or the Python extension holding this file), never through the library
// search path, so an installed program takes the modules of its own install and a message can
// name the file it tried.
#include "grids/grid_module_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "common/run_error.h"
#include "grids/grid_module.h"

// Set by CMake (relative to the program's folder, and the tree and install folders); the pip
// build sets none and keeps its modules beside the extension.
#ifndef RAINOBJ_MODULES_FROM_PROGRAM
#define RAINOBJ_MODULES_FROM_PROGRAM "../lib/rainobj"
#endif
#ifndef RAINOBJ_NETCDF_HINT
#define RAINOBJ_NETCDF_HINT "NetCDF-C's shared library is needed"
#endif
#ifndef RAINOBJ_ECCODES_HINT
#define RAINOBJ_ECCODES_HINT "ecCodes' shared library is needed"
#endif

namespace rainobj {

namespace {

struct ModuleInfo {
  const char* format;  // in messages: "NetCDF grids need ..."
  const char* file;
  const char* library_hint;  // what a failed load most likely lacks, and how to get it
};

const ModuleInfo& info_of(GridModule module) {
  static const ModuleInfo infos[] = {
      {"NetCDF", "rainobj-netcdf.so", RAINOBJ_NETCDF_HINT},
      {"GRIB", "rainobj-grib.so", RAINOBJ_ECCODES_HINT},
  };
  return infos[module == GridModule::kNetcdf ? 0 : 1];
}

// The loaded object (program or shared object) that holds this code.
struct Host {
  std::filesystem::path folder;
  bool is_program = false;
};

struct HostQuery {
  std::uintptr_t address;
  const char* name = nullptr;
};

int find_object_holding(dl_phdr_info* info, std::size_t, void* data) {
  auto* query = static_cast<HostQuery*>(data);
  for (int k = 0; k < info->dlpi_phnum; ++k) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[k];
    if (segment.p_type != PT_LOAD) continue;
    const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    if (query->address >= start && query->address < start + segment.p_memsz) {
      query->name = info->dlpi_name;
      return 1;
    }
  }
  return 0;
}

Host this_host() {
  HostQuery query{reinterpret_cast<std::uintptr_t>(&find_object_holding)};
  dl_iterate_phdr(find_object_holding, &query);
  Host host;
  std::error_code error;
  // The program itself is listed without a name.
  host.is_program = query.name == nullptr || query.name[0] == '\0';
  const std::filesystem::path object = host.is_program
                                           ? std::filesystem::read_symlink("/proc/self/exe", error)
                                           : std::filesystem::weakly_canonical(query.name, error);
  if (!error) host.folder = object.parent_path();
  return host;
}

bool is_within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  std::error_code error;
  const std::filesystem::path a = std::filesystem::weakly_canonical(inner, error);
  if (error) return false;
  const std::filesystem::path b = std::filesystem::weakly_canonical(outer, error);
  if (error) return false;
  const auto [stop, rest] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return stop == b.end();
}

bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The candidates in order; the first that exists is taken, and the first is named when none
// does.
std::vector<std::filesystem::path> candidates(const char* file) {
  if (const char* folder = std::getenv(kGridModulesVariable); folder != nullptr && *folder) {
    return {std::filesystem::path(folder) / file};
  }
  std::vector<std::filesystem::path> list;
  const Host host = this_host();
  if (!host.folder.empty()) {
    const std::filesystem::path folder =
        host.is_program ? host.folder / RAINOBJ_MODULES_FROM_PROGRAM : host.folder;
    list.push_back((folder / file).lexically_normal());
#ifdef RAINOBJ_BUILD_TREE
    if (is_within(host.folder, RAINOBJ_BUILD_TREE)) {
      list.push_back(std::filesystem::path(RAINOBJ_BUILD_TREE_MODULES) / file);
    }
#endif
  }
#ifdef RAINOBJ_INSTALLED_MODULES
  list.push_back(std::filesystem::path(RAINOBJ_INSTALLED_MODULES) / file);
#endif
  return list;
}

// A module once loaded, or why it could not be; kept for the life of the process (the
// libraries behind a module are never unloaded).
struct LoadedModule {
  std::once_flag once;
  int (*read)(GridModuleCall*) = nullptr;
  int (*read_basemap)(BasemapModuleCall*) = nullptr;  // the NetCDF module's only
  std::string path;
  std::string failure;  // "PATH: WHY (HOW)"
};

std::filesystem::path module_path(const char* file) {
  const std::vector<std::filesystem::path> list = candidates(file);
  for (const std::filesystem::path& candidate : list) {
    if (file_exists(candidate)) return candidate;
  }
  return list.empty() ? std::filesystem::path(file) : list.front();
}

void load(LoadedModule& loaded, const ModuleInfo& info) {
  const std::filesystem::path path = module_path(info.file);
  loaded.path = path.string();
  if (!file_exists(path)) {
    loaded.failure = loaded.path + ": no such file (the environment variable " +
                     kGridModulesVariable + " names the folder of the reader modules)";
    return;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    loaded.failure = loaded.path + ": " + (why != nullptr ? why : "cannot be loaded") + " (" +
                     info.library_hint + ")";
    return;
  }
  auto identity =
      reinterpret_cast<const char* (*)()>(dlsym(handle, RAINOBJ_GRID_MODULE_IDENTITY_SYMBOL));
  auto read =
      reinterpret_cast<int (*)(GridModuleCall*)>(dlsym(handle, RAINOBJ_GRID_MODULE_READ_SYMBOL));
  if (identity == nullptr || read == nullptr) {
    loaded.failure = loaded.path + ": not a rainobj grid reader module";
    return;
  }
  const std::string expected = grid_module_identity();
  if (const int other = grid_module_interface_of(identity()); other != kGridModuleInterface) {
    loaded.failure = loaded.path + ": it speaks grid module interface " +
                     (other < 0 ? std::string("unknown") : std::to_string(other)) +
                     " and this rainobj needs interface " + std::to_string(kGridModuleInterface) +
                     " (a module of another rainobj version: install the modules of this one, "
                     "or point " +
                     kGridModulesVariable + " at them)";
    return;
  }
  if (expected != identity()) {
    loaded.failure =
        loaded.path + ": made by another build (" + identity() + ", this one is " + expected + ")";
    return;
  }
  loaded.read = read;
  loaded.read_basemap = reinterpret_cast<int (*)(BasemapModuleCall*)>(
      dlsym(handle, RAINOBJ_BASEMAP_MODULE_READ_SYMBOL));
}

LoadedModule& loaded_module(GridModule module) {
  static LoadedModule modules[2];
  LoadedModule& loaded = modules[module == GridModule::kNetcdf ? 0 : 1];
  std::call_once(loaded.once, [&] { load(loaded, info_of(module)); });
  return loaded;
}

}  // namespace

std::filesystem::path grid_module_path(GridModule module) {
  return module_path(info_of(module).file);
}

namespace {

// Returns when a module call's outcome says it read its file; otherwise throws what the outcome
// stands for: the reader's RunError unchanged, out of memory, or `failed` for anything else.
// Callers take the outcome before passing the call's error fields, which the call fills in.
void throw_unless_read(int outcome, int error_kind, int error_number, int error_choice,
                       const std::string& message, const std::string& failed) {
  switch (static_cast<GridModuleOutcome>(outcome)) {
    case GridModuleOutcome::kRead: return;
    case GridModuleOutcome::kRunError:
      throw RunError(message, static_cast<RunError::Kind>(error_kind), error_number,
                     static_cast<RunError::Choice>(error_choice));
    case GridModuleOutcome::kOutOfMemory: throw std::bad_alloc();
    case GridModuleOutcome::kOtherError: break;
  }
  throw RunError(failed);
}

}  // namespace

GridMembers read_grid_through_module(GridModule module, std::string& bytes, const std::string& name,
                                     const GridOptions& options, const MemberSelection& members,
                                     std::uint64_t max_input_bytes, Warnings& warnings) {
  const LoadedModule& loaded = loaded_module(module);
  if (loaded.read == nullptr) {
    throw RunError("cannot read " + name + ": " + info_of(module).format +
                       " grids need the reader module " + loaded.failure,
                   RunError::Kind::kCannotRead);
  }
  GridMembers grids;
  std::string message;
  GridModuleCall call{&bytes, &name, &options, &members, max_input_bytes, &warnings,
                      &grids, 0,     0,        0,        &message};
  const int outcome = loaded.read(&call);
  throw_unless_read(outcome, call.error_kind, call.error_number, call.error_choice, message,
                    name + ": the " + info_of(module).format + " reader failed: " +
                        (message.empty() ? std::string("unknown error") : message));
  return grids;
}

GshhgLines read_gshhg_through_module(const std::string& coastline_file,
                                     const std::string& border_file) {
  const LoadedModule& loaded = loaded_module(GridModule::kNetcdf);
  if (loaded.read_basemap == nullptr) {
    throw RunError("cannot read " + coastline_file + ": coastlines need the NetCDF reader module " +
                       (loaded.failure.empty() ? loaded.path : loaded.failure),
                   RunError::Kind::kCannotRead);
  }
  GshhgLines lines;
  std::string message;
  BasemapModuleCall call{&coastline_file, &border_file, &lines, 0, 0, &message};
  const int outcome = loaded.read_basemap(&call);
  throw_unless_read(outcome, call.error_kind, call.error_number, 0, message,
                    coastline_file + ": the GSHHG reader failed");
  return lines;
}

}  // namespace rainobj
