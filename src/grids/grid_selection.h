// What the grid readers share: their errors, the decimal values of coordinates, choosing one of
// several candidates, accumulations, and the increasing order of the axes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/warnings.h"
#include "rainobj/rainobj.h"

namespace rainobj {

// RunError "<file>: <problem>" (kBadFormat).
[[noreturn]] void throw_grid_error(std::string_view file, std::string_view problem);

// The refusal of a file of several ensemble members read without a member, `holds` saying what
// it holds with the members listed ("variable tp holds 3 ensemble members (member 1, 2, 3)"):
// RunError (kBadFormat, Choice::kGridMember) "<file>: <holds>; choose one member or read them
// all (<how in C++>)".
[[noreturn]] void throw_member_not_chosen(std::string_view file, std::string_view holds);

// `error`'s message with `way`, how an interface chooses in its own terms, in place of the C++
// way that ends the message of a refusal a choice lifts (none when `way` is empty); any other
// message as it is.
std::string message_with_way_to_choose(const RunError& error, std::string_view way);

// Refuses, before anything is allocated, what a file claims to hold when `nx` x `ny` values of
// `bytes_each` bytes would take more than `max_input_bytes`: a small file may declare a huge
// field (a NetCDF-4 variable whose chunks were never written). Throws RunError (kCannotRead,
// EFBIG) "cannot read <file>: its <what> of NX x NY values (B bytes each) is larger than the
// input size limit of N bytes", as for a file over the limit.
void check_claimed_size(std::string_view file, std::string_view what, std::uint64_t nx,
                        std::uint64_t ny, std::uint64_t bytes_each, std::uint64_t max_input_bytes);

// The shortest text that reads back as `x` ("0.1", "113.45", "58502").
std::string number_text(double x);
std::string number_text(float x);

// The decimal a float was written as: the double nearest its shortest text (0.05f gives
// 0.05, not 0.0500000007). Coordinates are computed from these, so a step of 0.05 written as
// float text or stored as a float means the same grid as one stored in double.
double decimal_value(float x);

// The points of a regular axis, each the double nearest its exact value, so that the same grid
// has the same coordinates in every format. decimal_axis: start + i * step, the decimals being
// the shortest texts of `start` and `step` (10.025 + 3 x 0.1 is 10.325, as a text or a NetCDF
// float coordinate holds it, not 10.325000000000001). axis_between: from the first and last
// points and the count, first + i * (last - first) / (count - 1) (1/12 degree from points
// that are exact where the step is not). Both fall back to the double computation when the
// decimals need more digits than a double holds exactly.
std::vector<double> decimal_axis(double start, double step, std::size_t count);
std::vector<double> axis_between(double first, double last, std::size_t count);

// `items` joined by ", ", at most `limit` of them, then ", ..." when there are more.
std::string listed(const std::vector<std::string>& items, std::size_t limit = 20);

// The field accumulated to B minus the field at A, in place of `at_b`: NaN where either is
// missing; a difference below 0.0 (packing noise) becomes 0.0 and is counted in one warning.
void subtract_accumulation(Grid& at_b, const Grid& at_a, Warnings& warnings);

// Reverses the axes that decrease (and the values with them), so both increase. Throws when an
// axis is neither strictly increasing nor strictly decreasing or a coordinate is not finite.
void make_axes_increasing(Grid& grid);

// Hours in a value of a time unit ("hours", "days since ..."); 0 when it is not one.
double hours_per_unit(std::string_view units);

}  // namespace rainobj
