// Windows: the arguments are taken in UTF-16 and handed on as UTF-8, since the narrow ones
// come in the system's code page, where a name such as "rozwiązanie_żółw.cpp" may not fit.
#include <string>
#include <vector>

#include "run.h"
#include "util/utf16.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(checksum_submit::toUtf8(argv[i]));
  }
  std::vector<char*> pointers;
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  return checksum_submit::runToTheEnd(argc, pointers.data());
}
