// What the programs do as a run goes: each object file written into the output folder as soon
// as it is made (so a run stopped later keeps the files of the steps before), each warning
// printed on the warning stream.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "common/warnings.h"
#include "rainobj/rainobj.h"

namespace rainobj {

class WritingObserver : public RunObserver {
 public:
  // `program` starts every warning, as it starts the program's errors; `with_hints` adds the
  // option that would help (off for a program without options).
  WritingObserver(std::string program, std::filesystem::path output_dir, std::ostream& warnings,
                  bool with_hints = true)
      : program_(std::move(program)),
        output_dir_(std::move(output_dir)),
        warnings_(&warnings),
        with_hints_(with_hints) {}
  void on_warning(const Warning& warning) override {
    *warnings_ << program_ << ": " << (with_hints_ ? text_with_hint(warning) : warning.text)
               << '\n';
  }
  void on_object_file(ObjectFile file, const std::string& bytes) override {
    write_file_replacing((output_dir_ / object_file_name(file)).lexically_normal(), bytes);
  }

 private:
  std::string program_;
  std::filesystem::path output_dir_;
  std::ostream* warnings_;
  bool with_hints_;
};

}  // namespace rainobj
