// Verifies the case in the working folder through the library and prints the report.
#include <rainobj/rainobj.h>

#include <iostream>

int main() {
  const rainobj::CaseResult result = rainobj::verify_case(rainobj::CaseInput{});
  std::cout << result.report();
  return result.npair > 0 ? 0 : 1;
}
