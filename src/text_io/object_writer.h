// Writing a station table with its object numbers as a "diamond 3" object file.
#pragma once

#include "common/run_storage.h"

namespace rainobj {

// Each copies its table into sta (nsta = its row count) and writes its file in the output
// folder through a temporary file renamed into place; irow is left at nsta + 1. Throws RunError
// naming the file when it cannot be written; an earlier file of that name is then kept.
void WRITE_COM_OB(RunStorage& run);  // "com_ob.txt" from sta_ob
void WRITE_COM_EC(RunStorage& run);  // "com_ec.txt" from sta_ec
void WRITE_MAT_OB(RunStorage& run);  // "mat_ob.txt" from sta_ob
void WRITE_MAT_EC(RunStorage& run);  // "mat_ec.txt" from sta_ec

}  // namespace rainobj
