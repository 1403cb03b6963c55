// rainobj: what went wrong. A RunError ends the run; a Warning is kept and the run goes on.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace rainobj {

// ---- Errors -----------------------------------------------------------------------------------

// A failure that ends the run: an input that cannot be opened or read, a file that ends inside
// its header, an output that cannot be written. what() names the file and the problem, without
// the program name ("cannot open obs.000: No such file or directory").
class RunError : public std::runtime_error {
 public:
  enum class Kind {
    kOther,
    kCannotOpen,   // an input file cannot be opened (error_number says why: ENOENT, EACCES, ...)
    kCannotRead,   // an input opened but could not be read (a folder, an I/O error)
    kBadFormat,    // an input ends inside its header
    kCannotWrite,  // an output cannot be written
  };
  // A refusal that the caller lifts by choosing what the read lacked. The message then ends with
  // how a C++ caller chooses, in parentheses; the programs and the Python module name their own
  // way there instead.
  enum class Choice {
    kNone,
    kGridMember,          // read_grid: a grid file of several ensemble members, none chosen
    kForecastGridMember,  // the same, for the forecast grid of a case
    kObservedGridMember,  // the same, for the observed grid of a case
  };
  explicit RunError(const std::string& message, Kind kind = Kind::kOther, int error_number = 0,
                    Choice choice = Choice::kNone)
      : std::runtime_error(message), kind_(kind), error_number_(error_number), choice_(choice) {}
  Kind kind() const { return kind_; }
  int error_number() const { return error_number_; }
  Choice choice() const { return choice_; }

 private:
  Kind kind_;
  int error_number_;
  Choice choice_;
};

// A warning that did not stop the run, as a value and as the text the programs print (without
// the program name and the line end).
struct Warning {
  enum class Kind {
    kBadItem,          // an item that is not a number ended reading of `file` at `line`
    kMissingMarkKept,  // `count` kept stations of `file` hold 9999.0, the missing-value mark
    kCutRecord,        // `file` ends inside the record begun at `line`, which is left out
    kIdNotANumber,     // `count` kept stations of `file` have an id that is not a finite
                       // number (the object files write ******); the first at `line` (in a
                       // file) or record `line` (records given in memory)
    // Grids (`file` is the grid):
    kOutsideGrid,           // `count` stations got no value (outside, or at missing points); `item`
                            // names the first few ids
    kGridUnits,             // the units `item` are not known: values taken as stored
    kGridChoice,            // an assumption made in reading: `item` says which (the only variable)
    kGridExtraValues,       // the file holds more values than its counts; the rest is ignored
    kNegativeAccumulation,  // `count` differences below 0.0 were set to 0.0
    kGridDate,              // the grid's valid time lies more than a day from the date of the
                            // station file `item` (its second header line)
  };
  Kind kind = Kind::kBadItem;
  std::string file;
  std::int64_t line = 0;   // kBadItem: the line of the item; kCutRecord: of the record
  std::string item;        // kBadItem: the item, printable (other bytes as \xNN)
  std::int64_t count = 0;  // kBadItem, kCutRecord: stations kept (or list stations read); else
                           // the count
  std::string text;
};

}  // namespace rainobj
