// The public header compiles as C++ of every standard from C++11 on, with
// warnings as errors (built once per standard by tests/CMakeLists.txt).
#include <cstring>

#include "verez/verez.h"

int verez_header_in_cxx() {
  ServerAddr servers[3];
  CxResult row;
  std::memset(servers, 0, sizeof servers);
  std::memset(&row, 0, sizeof row);
  return static_cast<int>(sizeof servers + sizeof row + VEREZ_VERSION_NUMBER);
}
