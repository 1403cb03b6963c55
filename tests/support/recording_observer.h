// An observer for tests: warnings printed as the programs print them, object files kept by name.
#pragma once

#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "common/warnings.h"
#include "rainobj/rainobj.h"

namespace rainobj::testing {

class RecordingObserver : public RunObserver {
 public:
  explicit RecordingObserver(std::ostream& warnings) : warnings_(&warnings) {}
  void on_warning(const Warning& warning) override {
    *warnings_ << "rainobj: " << warning.text << '\n';
  }
  void on_object_file(ObjectFile file, const std::string& bytes) override {
    files[std::string(object_file_name(file))] = bytes;
  }
  std::map<std::string, std::string> files;

 private:
  std::ostream* warnings_;
};

// Warnings for a reader called directly, their text as the programs print it.
struct WarningLog {
  std::string str() const { return text.str(); }
  operator Warnings&() { return warnings; }
  std::ostringstream text;
  RecordingObserver observer{text};
  Warnings warnings{&observer};
};

}  // namespace rainobj::testing
