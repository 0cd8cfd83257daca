/*
 * Builds the engine's identity text at run time; the option loop ends at the first null pointer.
 */
#include "store/engine.h"

#include <sqlite3.h>

namespace wrenmill {

std::string engineText() {
  std::string s = "SQLite ";
  s += sqlite3_libversion();
  s += ' ';
  s += sqlite3_sourceid();
  s += '\n';
  for (int i = 0; const char* opt = sqlite3_compileoption_get(i); ++i) {
    s += opt;
    s += '\n';
  }
  return s;
}

}  // namespace wrenmill
