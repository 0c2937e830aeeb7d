#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace checksum_submit {

// What `verify` reads from its command line.
struct VerifySettings {
  std::string database;
  std::int64_t deadline = 0;  // Unix time
  std::vector<std::string> solutions;
  bool json = false;
};

// Reports each solution's registrations and verdict. Exit status 0 when every file was
// registered in time, 1 otherwise (a file or the database that can't be read included).
int runVerify(const VerifySettings& settings);

}  // namespace checksum_submit
