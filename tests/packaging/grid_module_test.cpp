// The grid reader modules: a run on station files loads no grid library, the first grid read
// loads its module and library, and a module or library that cannot be loaded is named in a
// message with exit status 1. Errors and warnings of a reader reach the caller unchanged.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "grids/grid_fixtures.h"
#include "rainobj/rainobj.h"
#include "support/child_run.h"
#include "support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using rainobj::testing::ChildResult;
using rainobj::testing::ScratchFolder;

// Sets an environment variable for the children started in its scope.
class ScopedVariable {
 public:
  // The old value is copied before setenv, which may invalidate the pointer that getenv returned.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  // A variable that was unset before is removed again rather than left empty, since a program can
  // tell the two apart.
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

ChildResult run(const char* program, const std::vector<std::string>& args, const fs::path& folder) {
  return rainobj::testing::run_child(program, args, folder, std::chrono::seconds(60));
}

// With LD_DEBUG=files the loader writes file=NAME lines to standard error. The search matches the
// start of a name, so libnetcdf is found whatever version number follows it.
bool loaded(const ChildResult& result, const std::string& library) {
  return result.err.find("file=" + library) != std::string::npos;
}

// The sample's forecast field as a grid over the sample's stations (70-140 E, 15-55 N).
rainobj::testing::Field wide_field() {
  // 141 columns from 70 in steps of 0.5 end at 70 + 140 x 0.5 = 140, and 81 rows from 15 end at 15
  // + 80 x 0.5 = 55.
  return rainobj::testing::sample_field(70.0, 0.5, 141, 15.0, 0.5, 81, 3);
}

// Working on a copy keeps the output of the runs out of the sample folder.
void write_sample(const ScratchFolder& scratch) {
  rainobj::testing::copy_files(RAINOBJ_SAMPLE_DIR, scratch.path());
}

TEST(GridModules, StationRunsLoadNoGridLibrary) {
  ScratchFolder scratch;
  write_sample(scratch);
  // The loader reads LD_DEBUG when a program starts, so this affects the children and not the test
  // process already running.
  const ScopedVariable debug("LD_DEBUG", "files");
  const std::vector<std::pair<const char*, std::vector<std::string>>> runs = {
      {RAINOBJ_EXE, {}},
      {VERIFY_EXE, {"--obs", "12072208.000", "--fcst", "12072020.036", "--out", "v"}},
  };
  for (const auto& [program, args] : runs) {
    const ChildResult result = run(program, args, scratch.path());
    ASSERT_TRUE(result.exited && result.status == 0) << program << ": " << result.err;
    // This is the control for the checks below: without any loader output, every library would
    // look absent and the test would pass for nothing.
    EXPECT_TRUE(loaded(result, "libstdc++")) << "LD_DEBUG shows no library: " << result.err;
    for (const char* library :
         {"libnetcdf", "libeccodes", "libhdf5", "rainobj-netcdf", "rainobj-grib"}) {
      EXPECT_FALSE(loaded(result, library)) << program << " loaded " << library;
    }
  }
}

TEST(GridModules, AGridReadLoadsItsModuleAndLibrary) {
  // The write field is a plain function pointer, which the lambdas below can fill because they
  // capture nothing.
  struct Format {
    bool present;
    const char* file;
    void (*write)(const fs::path&, const rainobj::testing::Field&);
    const char* module;
    const char* library;
  };
  const Format formats[] = {
      {rainobj::testing::have_netcdf(), "fcst.nc",
       [](const fs::path& p, const rainobj::testing::Field& f) {
         rainobj::testing::write_netcdf(p, f);
       },
       "rainobj-netcdf.so", "libnetcdf"},
      {rainobj::testing::have_grib(), "fcst.grib2",
       [](const fs::path& p, const rainobj::testing::Field& f) {
         rainobj::testing::write_grib(p, f);
       },
       "rainobj-grib.so", "libeccodes"},
  };
  int read = 0;
  for (const Format& format : formats) {
    // A format that the build lacks is passed over, and the test is skipped only when none was
    // read, so a build with one format still checks that one.
    if (!format.present) continue;
    ScratchFolder scratch;
    write_sample(scratch);
    format.write(scratch.file(format.file), wide_field());
    const ScopedVariable debug("LD_DEBUG", "files");
    const ChildResult result =
        run(VERIFY_EXE, {"--obs", "12072208.000", "--fcst-grid", format.file, "--out", "v"},
            scratch.path());
    ASSERT_TRUE(result.exited && result.status == 0) << result.err;
    // The full path is expected here, which shows that the module came from the configured folder
    // and not from another one holding the same file name.
    EXPECT_TRUE(loaded(result, RAINOBJ_GRID_MODULE_DIR "/" + std::string(format.module)))
        << result.err;
    EXPECT_TRUE(loaded(result, format.library)) << result.err;
    ++read;
  }
  if (read == 0) GTEST_SKIP() << "this build reads neither NetCDF nor GRIB";
}

TEST(GridModules, AModuleThatCannotBeLoadedIsNamedAndTheRunStops) {
  if (!rainobj::testing::have_netcdf()) GTEST_SKIP() << "this build reads no NetCDF files";
  ScratchFolder scratch;
  write_sample(scratch);
  // The grid file itself is readable, so a failure in the runs below comes from the module folder.
  rainobj::testing::write_netcdf(scratch.file("fcst.nc"), wide_field());
  const fs::path empty = scratch.path() / "empty";
  fs::create_directories(empty);
  // The message is the expected start of standard error, not all of it: the second case stops
  // inside a sentence whose remainder the test leaves open.
  struct Case {
    fs::path folder;
    std::string message;
  };
  const std::vector<Case> cases = {
      {empty, "rainobj-verify: cannot read fcst.nc: NetCDF grids need the reader module " +
                  (empty / "rainobj-netcdf.so").string() +
                  ": no such file (the environment variable RAINOBJ_GRID_MODULES names the "
                  "folder of the reader modules)\n"},
      // A module whose library is missing: the loader's message names that library.
      {MISSING_DEPENDENCY_DIR,
       "rainobj-verify: cannot read fcst.nc: NetCDF grids need the reader module " +
           (fs::path(MISSING_DEPENDENCY_DIR) / "rainobj-netcdf.so").string() +
           ": librainobj_absent_dependency.so: cannot open shared object file: No such file or "
           "directory (NetCDF-C's shared library "},
      // A module of another interface: refused by its number before anything is passed.
      {OLD_INTERFACE_DIR,
       "rainobj-verify: cannot read fcst.nc: NetCDF grids need the reader module " +
           (fs::path(OLD_INTERFACE_DIR) / "rainobj-netcdf.so").string() +
           ": it speaks grid module interface 3 and this rainobj needs interface 5 (a module of "
           "another rainobj version: install the modules of this one, or point "
           "RAINOBJ_GRID_MODULES at them)\n"},
  };
  for (const Case& c : cases) {
    // Set anew for each case and restored at the end of the pass, so no case sees the folder of
    // the one before.
    const ScopedVariable modules("RAINOBJ_GRID_MODULES", c.folder.string());
    const ChildResult result =
        run(VERIFY_EXE, {"--obs", "12072208.000", "--fcst-grid", "fcst.nc", "--out", "v"},
            scratch.path());
    EXPECT_TRUE(result.exited && result.status == 1) << result.status << ": " << result.err;
    // substr shortens itself to the text available, so a short or empty standard error gives a
    // readable mismatch instead of an exception.
    EXPECT_EQ(result.err.substr(0, c.message.size()), c.message);
    // The failure has to come before any result is written; the cases share the scratch folder, so
    // a file left by one would also show in the next.
    EXPECT_FALSE(fs::exists(scratch.path() / "v" / "com_ob.txt"));
  }
}

// In this process the test program itself links the libraries (to write its fixtures); what
// is checked is that the reader's RunError and warnings cross the module boundary unchanged.
TEST(GridModules, ReaderErrorsAndWarningsCrossTheBoundaryUnchanged) {
  if (!rainobj::testing::have_netcdf()) GTEST_SKIP() << "this build reads no NetCDF files";
  ScratchFolder scratch;
  const fs::path file = scratch.file("fcst.nc");
  rainobj::testing::write_netcdf(file, wide_field());
  std::vector<rainobj::Warning> warnings;
  // No variable is named in the options, so the reader chooses the field itself and reports its
  // choice as a warning.
  const rainobj::Grid grid = rainobj::read_grid(file, {}, &warnings);
  EXPECT_EQ(grid.lon.size(), 141u);
  EXPECT_EQ(grid.variable, "tp");
  // An assertion, because the next lines read element 0 and must not run on an empty list.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].kind, rainobj::Warning::Kind::kGridChoice);
  EXPECT_EQ(warnings[0].item, "tp");

  rainobj::GridOptions options;
  options.variable = "none";
  // Catching by type is part of the check: the handler is entered only if the exception arrives as
  // a RunError. Its kind and text are then compared, which a plain check for a throw would not do.
  try {
    rainobj::read_grid(file, options);
    ADD_FAILURE() << "a missing variable was read";
  } catch (const rainobj::RunError& error) {
    EXPECT_EQ(error.kind(), rainobj::RunError::Kind::kBadFormat);
    EXPECT_EQ(std::string(error.what()),
              file.string() + ": has no field variable 'none'; its fields: tp");
  }
}

}  // namespace
