#pragma once

#include <string>

namespace checksum_submit {

// What `backup` reads from its command line.
struct BackupSettings {
  std::string database;
  std::string destination;
};

// Copies the database to the destination, the server's registrations going on meanwhile:
// one consistent snapshot, written under a temporary name beside the destination, checked
// whole and made durable before it takes the destination's name. Exit status 0 when the
// copy is in place; 1 otherwise, with nothing left beside the destination and an existing
// one untouched.
int runBackup(const BackupSettings& settings);

}  // namespace checksum_submit
