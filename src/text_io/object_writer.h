// Writing a station table with its object numbers as a "diamond 3" object file.
#pragma once

#include <string>

#include "common/run_storage.h"

namespace rainobj {

// Each copies its table into sta (nsta = its row count), leaves irow at nsta + 1 and hands the
// file's bytes to the run's observer, which may throw RunError to stop the run.
void WRITE_COM_OB(RunStorage& run);  // "com_ob.txt" from sta_ob
void WRITE_COM_EC(RunStorage& run);  // "com_ec.txt" from sta_ec
void WRITE_MAT_OB(RunStorage& run);  // "mat_ob.txt" from sta_ob
void WRITE_MAT_EC(RunStorage& run);  // "mat_ec.txt" from sta_ec

// The bytes of `file` for rows 1..nrows of `table`: five header lines, then one line per row;
// GBK caption, CR LF line ends.
std::string object_file_bytes(const StationTable& table, int nrows, ObjectFile file);

}  // namespace rainobj
