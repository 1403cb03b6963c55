// What the programs do as a run goes: each object file written into the output folder as soon
// as it is made (so a run stopped later keeps the files of the steps before), each warning
// printed on the warning stream.
#pragma once

#include <filesystem>
#include <ostream>

#include "rainobj/rainobj.h"

namespace rainobj {

class WritingObserver : public RunObserver {
 public:
  WritingObserver(std::filesystem::path output_dir, std::ostream& warnings)
      : output_dir_(std::move(output_dir)), warnings_(&warnings) {}
  // "rainobj: " and the warning's text: the readers' warnings carry the tool's name.
  void on_warning(const Warning& warning) override {
    *warnings_ << "rainobj: " << warning.text << '\n';
  }
  void on_object_file(ObjectFile file, const std::string& bytes) override {
    write_file_replacing((output_dir_ / object_file_name(file)).lexically_normal(), bytes);
  }

 private:
  std::filesystem::path output_dir_;
  std::ostream* warnings_;
};

}  // namespace rainobj
