#pragma once

#include <string>

namespace checksum_submit {

// What `export` reads from its command line.
struct ExportSettings {
  std::string database;
  bool json = false;
};

// Writes every registration to standard output. Exit status 0, or 1 on a database error.
int runExport(const ExportSettings& settings);

}  // namespace checksum_submit
