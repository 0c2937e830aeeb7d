#pragma once

#include <string>

namespace checksum_submit {

// What `import-sms` reads from its command line.
struct ImportSmsSettings {
  std::string database;
  std::string exportPath;
  bool skipInvalid = false;
};

// Imports an SMS gateway export. Exit status 0 when imported; 1 when the export can't be
// read or, without --skip-invalid, holds rows that are not declarations (nothing imported).
int runImportSms(const ImportSmsSettings& settings);

}  // namespace checksum_submit
