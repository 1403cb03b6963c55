// A small case the executables' tests run: one object of six stations on each side, so it has
// a pair whose area needs the station list.
#pragma once

#include <array>

namespace rainobj::testing {

inline constexpr std::array<const char*, 4> kObjectFileNames = {"com_ob.txt", "com_ec.txt",
                                                                "mat_ob.txt", "mat_ec.txt"};

inline constexpr char kSmallObserved[] =
    "diamond 3 obs\n12 07 22 08 0\n0\n1 25 0\n1 6\n"
    "57001 112.0 30.0 10 60\n57002 112.5 30.0 10 70\n57003 113.0 30.0 10 80\n"
    "57004 112.0 30.5 10 65\n57005 112.5 30.5 10 75\n57006 113.0 30.5 10 85\n";
inline constexpr char kSmallForecast[] =
    "diamond 3 fcst\n12 07 20 20 36\n0\n1 25 0\n1 6\n"
    "57001 112.25 30.0 10 61\n57002 112.75 30.0 10 71\n57003 113.25 30.0 10 81\n"
    "57004 112.25 30.5 10 66\n57005 112.75 30.5 10 76\n57006 113.25 30.5 10 86\n";
inline constexpr char kSmallList[] =
    "list\n60001 3000 11200 10\n60002 3030 11230 10\n60003 3000 11300 10\n";

}  // namespace rainobj::testing
